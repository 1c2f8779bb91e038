// The firmware page: enabling by activity and link, the after-load enabling,
// file choice and RELOAD with the question on lines a load could not take
// and the failed load keeping its image, START and STOP, and its services
// called from a worker thread.
#include "GuiTestSupport.h"
#include "StalledListener.h"

#include "dialog/DialogBuilder.h"
#include "dialog/FirmwareDlg.h"
#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"
#include "pages/LinkChoice.h"
#include "res/Resource.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// The ten controls in the order of the masks below.
const int kControls[] = {1019, 1014, 1015, 1020, 1016, 1017, 1018, 1011, 1021, 1022};

QString EnabledMask(const CFirmwareDlg& page)
{
    QString strMask;
    for (int nId : kControls)
        strMask += page.Control(nId)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return strMask;
}

QString TextOf(const CFirmwareDlg& page, int nId)
{
    if (auto* pButton = qobject_cast<QAbstractButton*>(page.Control(nId)))
        return pButton->text();
    if (auto* pLabel = qobject_cast<QLabel*>(page.Control(nId)))
        return pLabel->text();
    return qobject_cast<QLineEdit*>(page.Control(nId))->text();
}

// Flips the first data digit of each given line (counted from 1) of a HEX
// file, so that exactly those records have a wrong checksum.
bool SpoilChecksums(const QString& strPath, const QList<int>& lines)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> text = file.readAll().split('\n');
    file.close();
    for (int nLine : lines) {
        QByteArray& line = text[nLine - 1];
        if (line.size() < 12 || line.mid(7, 2) != "00")
            return false; // only data records, whose base stays put
        line[9] = line[9] == '0' ? '1' : '0';
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.join('\n')) > 0;
}

// One HEX record line, checksum included.
QByteArray HexRecord(uint16_t wAddress, uint8_t byType, const QByteArray& data)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(data.size()));
    bytes.append(static_cast<char>(wAddress >> 8));
    bytes.append(static_cast<char>(wAddress & 0xFF));
    bytes.append(static_cast<char>(byType));
    bytes.append(data);
    uint8_t bySum = 0;
    for (char c : bytes)
        bySum = static_cast<uint8_t>(bySum + static_cast<uint8_t>(c));
    bytes.append(static_cast<char>(-bySum));
    return ':' + bytes.toHex().toUpper();
}

// Puts record lines in front of the end record, the last line of a file that
// WriteHexFile wrote.
bool AddBeforeTheEnd(const QString& strPath, const QList<QByteArray>& records)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = file.readAll();
    file.close();
    const qsizetype nEnd = text.lastIndexOf(":00000001FF");
    if (nEnd < 0)
        return false;
    QByteArray lines;
    for (const QByteArray& record : records)
        lines += record + "\r\n";
    text.insert(nEnd, lines);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text) == text.size();
}

// What the page holds and shows of the image: a failed or refused load must
// leave all of it alone.
struct ImageState {
    QByteArray image; // the whole 1 MiB
    uint32_t dwSize;
    uint16_t wCrc;
    uint32_t dwBase;
    QByteArray name;
    QString strMessage;
    QString strPath;
    QString strMask;
};

ImageState StateOf(const CFirmwareDlg& page)
{
    return {QByteArray(reinterpret_cast<const char*>(g_FirmwareImage), IMAGE_CAPACITY),
            g_dwImageSize,
            g_wImageCrc,
            g_dwImageBase,
            QByteArray(g_szDeviceName, DEVICE_NAME_SIZE),
            TextOf(page, 1020),
            TextOf(page, 1019),
            EnabledMask(page)};
}

void CompareStates(const ImageState& now, const ImageState& before)
{
    QVERIFY(now.image == before.image);
    QCOMPARE(now.dwSize, before.dwSize);
    QCOMPARE(now.wCrc, before.wCrc);
    QCOMPARE(now.dwBase, before.dwBase);
    QCOMPARE(now.name, before.name);
    QCOMPARE(now.strMessage, before.strMessage);
    QCOMPARE(now.strPath, before.strPath);
    QCOMPARE(now.strMask, before.strMask);
}

} // namespace

class TestFirmwarePage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        SetUpGuiApp();
        QVERIFY(m_dir.isValid());
        QVERIFY(WriteHexFile(Path("k60.hex"), 0x4000, MakeImage(1000, "CORVANE1")));
        QVERIFY(WriteHexFile(Path("k10.hex"), 0x2000, MakeImage(1000, "CORVANE1", 0x411)));
        QVERIFY(WriteHexFile(Path("named2.hex"), 0x4000, MakeImage(1200, "CORVANE2")));
    }
    void init() { ResetGlobals(); }

    void startsWithOnlyTheFileControls()
    {
        CFirmwareDlg page;
        QCOMPARE(EnabledMask(page), QStringLiteral("1111000000"));
        QVERIFY(!IsChecked(page.Control(1017)));
        QCOMPARE(TextOf(page, 1016), QStringLiteral("[ START ]"));
    }

    void refreshControls_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("lan");
        QTest::addColumn<bool>("bootChecked");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("bootCheckedAfter");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::newRow("0 serial") << 0 << 0 << false << "1111111110" << false << "START" << "STOP";
        QTest::newRow("0 serial, boot-loader") << 0 << 0 << true << "1111111110" << true
                                               << "Wait for Firmware Request" << "STOP";
        QTest::newRow("0 Ethernet, boot-loader") << 0 << 1 << true << "1111101110" << false << "START" << "STOP";
        QTest::newRow("1") << 1 << 0 << true << "0000000111" << true << "[ START ]" << "[ STOP ]";
        QTest::newRow("2") << 2 << 1 << false << "0000000111" << false << "[ START ]" << "[ STOP ]";
        QTest::newRow("4") << 4 << 0 << false << "0000000000" << false << "[ START ]" << "[ STOP ]";
        QTest::newRow("5") << 5 << 1 << false << "0000000000" << false << "[ START ]" << "[ STOP ]";
    }
    void refreshControls()
    {
        QFETCH(int, mode);
        QFETCH(int, lan);
        QFETCH(bool, bootChecked);
        CFirmwareDlg page;
        SetCheck(page.Control(1017), bootChecked);
        g_nWorkMode.store(mode);
        g_bUseLan.store(lan);
        page.RefreshControls();
        QTEST(EnabledMask(page), "mask");
        QTEST(IsChecked(page.Control(1017)), "bootCheckedAfter");
        if (lan && mode == 0)
            QVERIFY(IsChecked(page.Control(1018)));
        QTEST(TextOf(page, 1016), "start");
        QTEST(TextOf(page, 1022), "stop");
    }

    void startTextFollowsTheRadiosOnSerial()
    {
        CFirmwareDlg page;
        Choose(page, Path("k60.hex"));
        QTest::mouseClick(page.Control(1017), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(TextOf(page, 1016), QStringLiteral("Wait for Firmware Request"));
        QVERIFY(!IsChecked(page.Control(1018)));
        // After a load has checked both, a click on the checked application
        // radio still leaves it alone.
        Choose(page, Path("k60.hex"));
        QVERIFY(IsChecked(page.Control(1017)) && IsChecked(page.Control(1018)));
        QTest::mouseClick(page.Control(1018), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!IsChecked(page.Control(1017)));
        QCOMPARE(TextOf(page, 1016), QStringLiteral("START"));
    }

    void bootLoaderClickOnEthernetFallsBackToApplication()
    {
        CFirmwareDlg page;
        g_bUseLan.store(1);
        Choose(page, Path("k60.hex"));
        QVERIFY(page.Control(1017)->isEnabled());
        QTest::mouseClick(page.Control(1017), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!page.Control(1017)->isEnabled());
        QVERIFY(!IsChecked(page.Control(1017)));
        QVERIFY(IsChecked(page.Control(1018)));
    }

    void afterLoadEnabling_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<uint>("base");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mask");
        QTest::newRow("K60 at 0x4000") << 1 << 0x4000u << "k60.hex" << "1111111110";
        QTest::newRow("K10 at 0x2000") << 2 << 0x2000u << "k10.hex" << "1111101110";
        // The base comes from the file's first record, not from the kind.
        QTest::newRow("K10 kind, file at 0x4000") << 2 << 0x2000u << "k60.hex" << "1111111110";
        QTest::newRow("no file there") << 1 << 0x4000u << "missing.hex" << "1111111110";
    }
    void afterLoadEnabling()
    {
        QFETCH(int, kind);
        QFETCH(uint, base);
        QFETCH(QString, file);
        g_nDeviceKind = kind;
        g_dwImageBase = base;
        CFirmwareDlg page;
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        // The load checks the application radio and leaves the boot-loader
        // radio's check as it was.
        SetCheck(page.Control(1017), true);
        Choose(page, Path(file));
        QTEST(EnabledMask(page), "mask");
        QVERIFY(IsChecked(page.Control(1018)));
        QVERIFY(IsChecked(page.Control(1017)));
        QCOMPARE(TextOf(page, 1016), QStringLiteral("[ START ]"));
        // A failed load shows the path of the image held: none here.
        QCOMPARE(TextOf(page, 1019), file == "missing.hex" ? QString() : Path(file));
        if (file == "missing.hex")
            QCOMPARE(TextOf(page, 1020), QStringLiteral("[ ERROR ] : HEX file does not exist ."));
        else
            QCOMPARE(TextOf(page, 1020),
                     QString::asprintf("HEX File load is ok!!.[Size : 0x0003E8, 1000 Byte][CRC : 0x%04X]", g_wImageCrc));
    }

    // A load that met lines it could not take as written asks before it is
    // taken, after a file choice and after RELOAD (of a file rebuilt
    // meanwhile), whichever kind of problem the file has, each on its own.
    // No leaves the page exactly as it was; Yes takes the load as always.
    void loadQuestion_data()
    {
        QTest::addColumn<bool>("reload");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("previous"); // an image was loaded before
        QTest::addColumn<int>("problem");   // the file's only kind of LoadProblem
        const int nChecksum = PROBLEM_WRONG_CHECKSUM;
        QTest::newRow("file choice, No") << false << false << true << nChecksum;
        QTest::newRow("file choice, Yes") << false << true << true << nChecksum;
        QTest::newRow("RELOAD, No") << true << false << true << nChecksum;
        QTest::newRow("RELOAD, Yes") << true << true << true << nChecksum;
        QTest::newRow("first file choice, No") << false << false << false << nChecksum;
        for (const bool bYes : {false, true}) {
            const char* szAnswer = bYes ? "Yes" : "No";
            QTest::addRow("file choice, below the base, %s", szAnswer)
                << false << bYes << true << int(PROBLEM_BELOW_BASE);
            QTest::addRow("file choice, beyond 1 MiB, %s", szAnswer)
                << false << bYes << true << int(PROBLEM_BEYOND_IMAGE);
        }
    }
    void loadQuestion()
    {
        QFETCH(bool, reload);
        QFETCH(bool, yes);
        QFETCH(bool, previous);
        QFETCH(int, problem);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        g_nDeviceKind = 1;
        g_dwImageBase = 0x4000;
        const QString strGood = dir.filePath(QStringLiteral("good.hex"));
        const QString strBad = reload ? strGood : dir.filePath(QStringLiteral("bad.hex"));
        QVERIFY(WriteHexFile(strGood, 0x4000, MakeImage(1000, "CORVANE1")));
        CFirmwareDlg page;
        CModalAnswerer answerer([yes](QWidget* pModal) {
            if (!ClickBoxButton(pModal, yes ? QMessageBox::Yes : QMessageBox::No))
                ClickBoxButton(pModal, QMessageBox::Ok);
        });
        if (previous)
            Choose(page, strGood);
        const ImageState before = StateOf(page);
        answerer.Clear();

        // Line 1 is the address record, lines 2 to 76 hold data, line 77 is
        // the end record.
        QVERIFY(WriteHexFile(strBad, 0x4000, MakeImage(1200, "CORVANE2")));
        QString strQuestion;
        switch (problem) {
        case PROBLEM_WRONG_CHECKSUM:
            QVERIFY(SpoilChecksums(strBad, {5, 9}));
            strQuestion = QStringLiteral("2 lines have a wrong checksum (first: line 5).");
            break;
        case PROBLEM_BELOW_BASE:
            QVERIFY(AddBeforeTheEnd(strBad, {HexRecord(0x3FF0, 0x00, QByteArray(16, '\xAA'))}));
            strQuestion = QStringLiteral("1 line holds data below the image's start address (line 77).");
            break;
        case PROBLEM_BEYOND_IMAGE:
            // Upper word 0x0010: the record lies at image offset 0x100000.
            QVERIFY(AddBeforeTheEnd(strBad, {HexRecord(0, 0x04, QByteArray("\x00\x10", 2)),
                                             HexRecord(0x4000, 0x00, QByteArray(16, '\xBB'))}));
            strQuestion = QStringLiteral("1 line holds data beyond 1 MiB (line 78).");
            break;
        default:
            QFAIL("no such kind of problem");
        }
        if (reload)
            QTest::mouseClick(page.Control(1015), Qt::LeftButton);
        else
            Choose(page, strBad);

        QStringList expected{strQuestion + QStringLiteral(" Load this file anyway?")};
        QCOMPARE(answerer.Texts().value(0), expected[0]);
        QCOMPARE(answerer.Icons().value(0), int(QMessageBox::Question));
        if (!yes) {
            QCOMPARE(answerer.Texts(), expected);
            CompareStates(StateOf(page), before);
            return;
        }
        if (!reload)
            expected << QStringLiteral("Your choice CPU Core is MK60F1M.");
        QCOMPARE(answerer.Texts(), expected);
        QCOMPARE(g_dwImageSize, 1200u);
        QCOMPARE(QByteArray(g_szDeviceName, 8), QByteArray("CORVANE2"));
        QCOMPARE(TextOf(page, 1020),
                 QString::asprintf("HEX File load is ok!!.[Size : 0x0004B0, 1200 Byte][CRC : 0x%04X]", g_wImageCrc));
        QCOMPARE(TextOf(page, 1019), strBad);
        // The records with a wrong checksum are loaded as the file has them:
        // the first bytes of data records 3 and 7 with their digit flipped.
        // Data below the base or beyond 1 MiB is not loaded at all.
        std::vector<uint8_t> expectedImage = MakeImage(1200, "CORVANE2");
        if (problem == PROBLEM_WRONG_CHECKSUM)
            for (size_t nAt : {3 * 16, 7 * 16})
                expectedImage[nAt] = static_cast<uint8_t>(((expectedImage[nAt] >> 4) == 0 ? 0x10 : 0) |
                                                          (expectedImage[nAt] & 0x0F));
        QVERIFY(std::memcmp(g_FirmwareImage, expectedImage.data(), expectedImage.size()) == 0);
        QCOMPARE(EnabledMask(page), reload ? before.strMask : QStringLiteral("1111111110"));
    }

    // A load that fails keeps the image, and the path box goes back to the
    // file that image came from, so that START never downloads another file
    // than the box names. The message line tells of the failure. A file
    // choice reports the device name whatever the load's result: a failed
    // binary load keeps the name of the image held, so its box comes again;
    // a failed HEX load has cleared the name, so no box comes.
    void failedLoadKeepsTheImageAndItsPath_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("boxes");
        const QStringList held{QStringLiteral("Your choice CPU Core is MK60DN512.")};
        QTest::newRow("file choice, no file there")
            << 1 << "choose missing" << "[ ERROR ] : HEX file does not exist ." << QStringList();
        QTest::newRow("RELOAD, the file removed")
            << 1 << "remove, reload" << "[ ERROR ] : HEX file does not exist ." << QStringList();
        QTest::newRow("file choice, binary too large")
            << 3 << "choose large" << "[ ERROR ] : Binary file is too large." << held;
        QTest::newRow("file choice, no binary there")
            << 3 << "choose missing" << "[ ERROR ] : Binary file does not exist ." << held;
    }
    void failedLoadKeepsTheImageAndItsPath()
    {
        QFETCH(int, kind);
        QFETCH(QString, action);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        g_nDeviceKind = kind;
        g_dwImageBase = kind == 3 ? 0x10000 : 0x4000;
        const bool bBinary = kind == 3;
        const QString strImage = dir.filePath(bBinary ? QStringLiteral("app.bin") : QStringLiteral("app.hex"));
        const std::vector<uint8_t> image = MakeImage(2000, "CORVANE1"); // the name at 0x420
        if (bBinary) {
            QFile file(strImage);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
        } else {
            QVERIFY(WriteHexFile(strImage, 0x4000, image));
        }
        const QString strLarge = dir.filePath(QStringLiteral("large.bin"));
        CFirmwareDlg page;
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        Choose(page, strImage);
        ImageState before = StateOf(page);
        QCOMPARE(answerer.Texts(), QStringList{QStringLiteral("Your choice CPU Core is MK60DN512.")});
        answerer.Clear();

        if (action == "choose missing") {
            Choose(page, dir.filePath(bBinary ? QStringLiteral("missing.bin") : QStringLiteral("missing.hex")));
        } else if (action == "choose large") {
            QFile large(strLarge);
            QVERIFY(large.open(QIODevice::WriteOnly));
            QCOMPARE(large.write(QByteArray(IMAGE_CAPACITY + 1, '\x5A')), qint64(IMAGE_CAPACITY + 1));
            large.close();
            Choose(page, strLarge);
        } else {
            QVERIFY(QFile::remove(strImage));
            QTest::mouseClick(page.Control(1015), Qt::LeftButton);
        }
        // Only the message line and, for a failed HEX load, the device name
        // change.
        QFETCH(QString, message);
        before.strMessage = message;
        if (!bBinary)
            before.name = QByteArray(DEVICE_NAME_SIZE, '\0');
        CompareStates(StateOf(page), before);
        QCOMPARE(TextOf(page, 1019), strImage);
        QTEST(answerer.Texts(), "boxes");
    }

    // Each kind of box with its icon, from the UI thread and from a worker:
    // success is reported with the information icon.
    void boxIcons_data()
    {
        QTest::addColumn<int>("kind"); // 0 OK, 1 success, 2 Yes/No
        QTest::addColumn<bool>("worker");
        QTest::addColumn<int>("icon");
        for (bool bWorker : {false, true}) {
            const char* szWhere = bWorker ? "worker" : "UI thread";
            QTest::addRow("warning, %s", szWhere) << 0 << bWorker << int(QMessageBox::Warning);
            QTest::addRow("success, %s", szWhere) << 1 << bWorker << int(QMessageBox::Information);
            QTest::addRow("question, %s", szWhere) << 2 << bWorker << int(QMessageBox::Question);
        }
    }
    void boxIcons()
    {
        QFETCH(int, kind);
        QFETCH(bool, worker);
        CFirmwareDlg page;
        CModalAnswerer answerer(CModalAnswerer::Answer(true));
        const char* const szTexts[] = {"Fail to update.", "COMPLETE UPDATE.", "Do you want to download?"};
        auto show = [&] {
            if (kind == 0)
                page.MessageBoxOk(szTexts[0]);
            else if (kind == 1)
                page.MessageBoxInfo(szTexts[1]);
            else
                page.MessageBoxYesNo(szTexts[2]);
        };
        if (worker) {
            std::atomic<bool> bDone{false};
            std::thread thread([&] {
                show();
                bDone.store(true);
            });
            const bool bAnswered = WaitFor([&] { return bDone.load(); });
            thread.join();
            QVERIFY(bAnswered);
        } else {
            show();
        }
        QCOMPARE(answerer.Texts(), QStringList{QString::fromLatin1(szTexts[kind])});
        QTEST(answerer.Icons().value(0), "icon");
    }

    void deviceNameBoxAfterFileChoiceOnly()
    {
        g_nDeviceKind = 1;
        g_dwImageBase = 0x4000;
        CFirmwareDlg page;
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        Choose(page, Path("named2.hex"));
        QCOMPARE(answerer.Texts(), QStringList{QStringLiteral("Your choice CPU Core is MK60F1M.")});
        answerer.Clear();
        // RELOAD loads the same path again, without the message and without
        // touching the enabling.
        page.Control(1015)->setEnabled(true);
        page.Control(1016)->setEnabled(false);
        QTest::mouseClick(page.Control(1015), Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(answerer.Texts().isEmpty());
        QVERIFY(TextOf(page, 1020).startsWith(QStringLiteral("HEX File load is ok!!.[Size : 0x0004B0, 1200 Byte]")));
        QVERIFY(!page.Control(1016)->isEnabled());
    }

    void fileChoiceOffersTheKindsFiles()
    {
        CFirmwareDlg page;
        QString strFilter;
        page.SetFileChooser([&](const QString& strOffered) {
            strFilter = strOffered;
            return QString();
        });
        g_nDeviceKind = 3;
        page.OnClickedBrowse();
        QCOMPARE(strFilter, QStringLiteral("Binary File (*.bin)|*.bin||"));
        g_nDeviceKind = 0;
        page.OnClickedBrowse();
        QCOMPARE(strFilter, QStringLiteral("Intel HEX File (*.hex)|*.hex||"));
        // Cancelled: nothing changes.
        QCOMPARE(EnabledMask(page), QStringLiteral("1111000000"));
        QCOMPARE(TextOf(page, 1019), QString());
    }

    void qtFilter_data()
    {
        QTest::addColumn<QString>("windows");
        QTest::addColumn<QString>("qt");
        QTest::newRow("binary") << "Binary File (*.bin)|*.bin||" << "Binary File (*.bin)";
        QTest::newRow("hex") << "Intel HEX File (*.hex)|*.hex||" << "Intel HEX File (*.hex)";
        QTest::newRow("two, bare names") << "Images|*.hex;*.bin|All|*.*||" << "Images (*.hex *.bin);;All (*.*)";
    }
    void qtFilter()
    {
        QFETCH(QString, windows);
        QTEST(CFirmwareDlg::QtFilter(windows), "qt");
    }

    void startWithoutImageAsksForOne()
    {
        CFirmwareDlg page;
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        page.OnClickedStart();
        QCOMPARE(answerer.Texts(), QStringList{QStringLiteral("Please!! First load the Firmware ")});
        QCOMPARE(g_nWorkMode.load(), 0);
        QVERIFY(!page.Exchange().IsWorkerAlive());
    }

    // START with a port that cannot be opened: the worker's message box,
    // START disabled and STOP enabled until STOP brings the page back.
    void unopenablePortThenStop()
    {
        CFirmwareDlg page;
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        Choose(page, Path("k60.hex"));
        SelectComPort("/nonexistent/ttyQM0");
        QTest::mouseClick(page.Control(1016), Qt::LeftButton);
        QCOMPARE(g_nWorkMode.load(), 2);
        QVERIFY(WaitFor([&] { return answerer.Texts().contains(QStringLiteral("Fail To Open The Serial Port.")); }));
        QVERIFY(WaitFor([&] { return !page.Exchange().IsWorkerAlive(); }));
        QCOMPARE(EnabledMask(page), QStringLiteral("0000000111"));
        QTest::mouseClick(page.Control(1022), Qt::LeftButton);
        QCOMPARE(g_nWorkMode.load(), 0);
        QCOMPARE(EnabledMask(page), QStringLiteral("1111111110"));
        QCOMPARE(qobject_cast<QProgressBar*>(page.Control(1011))->value(), 0);
    }

    // STOP while the Ethernet link is still connecting: the run ends without
    // a connection message, nothing but the stop request reaches the board,
    // the page is back to idle and reports the end as the technician's stop.
    void stopDuringTheConnectionWait()
    {
        CStalledListener listener;
        QVERIFY(listener.IsReady());
        CFirmwareDlg page;
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        QList<int> ends;
        connect(&page, &CFirmwareDlg::DownloadEnded, this, [&](int nEnd, int) { ends << nEnd; });
        Choose(page, Path("k60.hex"));
        answerer.Clear();
        g_bUseLan.store(1);
        g_dwDeviceIp.store(0x7F000001);
        g_nDevicePort.store(listener.Port());
        QTest::mouseClick(page.Control(1016), Qt::LeftButton);
        QCOMPARE(g_nWorkMode.load(), 2);
        QTest::mouseClick(page.Control(1022), Qt::LeftButton);
        listener.Release(); // an attempt still under way would complete now
        QVERIFY(WaitFor([&] { return !page.Exchange().IsWorkerAlive(); }, 20000));
        QApplication::processEvents();
        for (uint8_t byFunction : TcpFunctionCodes(listener.ReceivedAfterRelease(5000)))
            QCOMPARE(byFunction, uint8_t{0x19});
        QCOMPARE(answerer.Texts(), QStringList{});
        QCOMPARE(ends, QList<int>{static_cast<int>(DownloadEnd::StoppedByTechnician)});
        QCOMPARE(g_nWorkMode.load(), 0);
        QCOMPARE(EnabledMask(page), QStringLiteral("1111101110")); // idle on Ethernet: no boot-loader
    }

    void servicesFromAWorkerReachTheWidgets()
    {
        CFirmwareDlg page;
        // The first question is answered Yes, the second No.
        CModalAnswerer answerer([](QWidget* pModal) {
            const bool bYes = qobject_cast<QMessageBox*>(pModal)->text() == QStringLiteral("Do you want to download?");
            ClickBoxButton(pModal, bYes ? QMessageBox::Yes : QMessageBox::No);
        });
        std::atomic<int> nAnswers{-1};
        std::atomic<bool> bDone{false};
        std::thread worker([&] {
            page.SetProgressRange(0, 1000);
            page.SetProgressPos(400);
            page.SetStatusText("Firmware downloading... [ Size : 400 / 1000 Byte ]");
            page.DisableStop();
            const bool bFirst = page.MessageBoxYesNo("Do you want to download?");
            const bool bSecond = page.MessageBoxYesNo("Existing firmware and Now is Same!!.\nDo you want to download?");
            nAnswers.store((bFirst ? 2 : 0) | (bSecond ? 1 : 0));
            bDone.store(true);
        });
        // The UI thread keeps running while the worker waits for its answers.
        QVERIFY(WaitFor([&] { return bDone.load(); }));
        QCOMPARE(answerer.Texts().size(), 2);
        worker.join();
        QCOMPARE(nAnswers.load(), 2);
        auto* pBar = qobject_cast<QProgressBar*>(page.Control(1011));
        QCOMPARE(pBar->maximum(), 1000);
        QCOMPARE(pBar->value(), 400);
        QCOMPARE(TextOf(page, 1021), QStringLiteral("Firmware downloading... [ Size : 400 / 1000 Byte ]"));
        QVERIFY(!page.Control(1022)->isEnabled());
    }

    // STOP's position 0, set on the UI thread, comes after a position the
    // worker queued before it, not before.
    void uiCallsComeAfterQueuedWorkerCalls()
    {
        CFirmwareDlg page;
        page.SetProgressRange(0, 1000);
        std::thread worker([&] { page.SetProgressPos(300); });
        worker.join();
        page.SetProgressPos(0);
        QApplication::processEvents();
        QCOMPARE(qobject_cast<QProgressBar*>(page.Control(1011))->value(), 0);
    }

    // The page goes away while its worker waits in a message box nobody
    // answers: the worker is let go and joined, nothing hangs.
    void destroyWhileWorkerWaitsInABox()
    {
        auto pPage = std::make_unique<CFirmwareDlg>();
        {
            CModalAnswerer answerer(CModalAnswerer::PressOk());
            Choose(*pPage, Path("k60.hex"));
        }
        SelectComPort("/nonexistent/ttyQM0");
        pPage->OnClickedStart();
        QVERIFY(WaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }));
        QCOMPARE(qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->text(),
                 QStringLiteral("Fail To Open The Serial Port."));
        QElapsedTimer timer;
        timer.start();
        pPage.reset();
        QVERIFY(timer.elapsed() < 3000);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void enterAndEscapeDoNothing()
    {
        QDialog host;
        auto* pPage = new CFirmwareDlg(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        for (int nKey : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(pPage->Control(1019), Qt::Key(nKey));
            QTest::keyClick(pPage->Control(1014), Qt::Key(nKey));
        }
        QVERIFY(host.isVisible());
        QCOMPARE(host.result(), 0);
    }

private:
    QString Path(const QString& strName) const { return m_dir.filePath(strName); }
    void Choose(CFirmwareDlg& page, const QString& strPath)
    {
        page.SetFileChooser([strPath](const QString&) { return strPath; });
        page.OnClickedBrowse();
    }

    QTemporaryDir m_dir;
};

QTEST_MAIN(TestFirmwarePage)
#include "tst_firmware_page.moc"
