// The firmware page's read-back after a completed download, against the
// simulated board over Ethernet: the result box (its text and icon) for a
// board that holds the image and for one whose flash was spoilt, nothing
// when the read-back is off, and a board that takes the connection and never
// answers, ended by STOP, by StopAndWait or by the page going away.
#include "BoardFixture.h"

#include "firmware/FirmwareImage.h"
#include "pages/ImageStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QString kComplete = QStringLiteral("COMPLETE UPDATE.");

bool PageIdle(CFirmwareDlg& page) { return FirmwareIdle(&page) && !page.IsReadBackRunning(); }

QString Hex4(uint16_t w) { return QStringLiteral("%1").arg(w, 4, 16, QLatin1Char('0')).toUpper(); }

} // namespace

class TestVerifyAfterDownload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetUpGuiApp(); }
    void init()
    {
        ResetGlobals();
        QVERIFY(m_dir.isValid());
        m_strHex = m_dir.filePath(QStringLiteral("app.hex"));
        QVERIFY(WriteHexFile(m_strHex, 0x4000, MakeImage(3000, "CORVANE1")));
    }

    // A download of 3000 bytes that ends with "COMPLETE UPDATE.", then the
    // read-back's box (if any): its text (%1 the image's CRC) and icon.
    void resultAfterTheDownload_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::addColumn<QStringList>("boardArgs");
        QTest::addColumn<QString>("line"); // a pattern; "" for no read-back box
        QTest::addColumn<int>("icon");
        QTest::newRow("off") << false << QStringList{} << QString() << 0;
        QTest::newRow("board holds the image")
            << true << QStringList{} << QStringLiteral("^Verified: the board holds size 0x000BB8 CRC 0x%1$")
            << int(QMessageBox::Information);
        QTest::newRow("flash spoilt after the end")
            << true << QStringList{"--corrupt-after-end"}
            << QStringLiteral("^Verify failed \\(CRC differs\\): the board holds size 0x000BB8 CRC 0x[0-9A-F]{4}, "
                              "the image has size 0x000BB8 CRC 0x%1$")
            << int(QMessageBox::Warning);
    }
    void resultAfterTheDownload()
    {
        QFETCH(bool, verify);
        QFETCH(QStringList, boardArgs);
        QFETCH(QString, line);
        QFETCH(int, icon);
        CBoard board(m_dir.filePath(QStringLiteral("summary.json")));
        QVERIFY(board.Start(QStringList{"--tcp", "127.0.0.1:0"} << boardArgs));
        CModalAnswerer answerer(CModalAnswerer::PressOk());
        CFirmwareDlg page;
        QVERIFY(!page.VerifyAfterDownload());
        page.SetVerifyAfterDownload(verify);
        QVERIFY(Load(page, board.Port()));
        answerer.Clear();

        QTest::mouseClick(page.Control(IDC_BUTTON_START), Qt::LeftButton);
        QVERIFY(WaitFor([&] { return answerer.Texts().contains(kComplete); }, 60000));
        QVERIFY(WaitFor([&] { return PageIdle(page); }, 30000));

        QStringList texts = answerer.Texts();
        QList<int> icons = answerer.Icons();
        QCOMPARE(texts.value(0), kComplete);
        const QJsonObject requests = board.Stop().value("requests").toObject();
        if (line.isEmpty()) {
            QCOMPARE(texts.size(), 1);
            QCOMPARE(StatusText(&page), QStringLiteral("Firmware downloading... [ Size : 3000 / 3000 Byte ]"));
            // Nothing asked the board again after the download.
            QCOMPARE(requests.value("0x13").toInt(), 1);
            return;
        }
        QCOMPARE(texts.size(), 2);
        const QRegularExpression expected(line.arg(Hex4(g_wImageCrc)));
        QVERIFY2(expected.match(texts[1]).hasMatch(), qPrintable(texts[1]));
        QCOMPARE(icons[1], icon);
        // The status line keeps the result.
        QCOMPARE(StatusText(&page), texts[1]);
        QVERIFY(requests.value("0x13").toInt() >= 2);
    }

    // The board goes away while "COMPLETE UPDATE." is open and something
    // takes its place that accepts the connection and never answers. The
    // read-back waits (the window keeps the link: the work mode stays set)
    // until it is ended; it ends without a box and leaves the page idle
    // with the download's status line.
    void endedWhileTheBoardIsSilent_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("STOP") << QStringLiteral("stop");
        QTest::newRow("StopAndWait") << QStringLiteral("stop and wait");
        QTest::newRow("page destroyed") << QStringLiteral("destroy");
    }
    void endedWhileTheBoardIsSilent()
    {
        QFETCH(QString, ending);
        CBoard board(m_dir.filePath(QStringLiteral("summary.json")));
        QVERIFY(board.Start({"--tcp", "127.0.0.1:0"}));
        bool bHoldComplete = true;
        CModalAnswerer answerer([&](QWidget* pModal) {
            auto* pBox = qobject_cast<QMessageBox*>(pModal);
            if (!pBox || pBox->text() != kComplete || !bHoldComplete)
                ClickBoxButton(pModal, QMessageBox::Ok);
        });
        auto pPage = std::make_unique<CFirmwareDlg>();
        pPage->SetVerifyAfterDownload(true);
        QVERIFY(Load(*pPage, board.Port()));
        answerer.Clear();

        QTest::mouseClick(pPage->Control(IDC_BUTTON_START), Qt::LeftButton);
        QVERIFY(WaitFor([&] { return answerer.Texts().contains(kComplete); }, 60000));
        const QString strDownloadStatus = StatusText(pPage.get());
        board.Stop();
        CSilentListener silent(board.Port());
        QVERIFY(silent.IsReady());
        bHoldComplete = false;

        QVERIFY(WaitFor([&] { return silent.Connections() > 0; }, 30000));
        QCOMPARE(StatusText(pPage.get()), QStringLiteral("Verifying..."));
        QVERIFY(pPage->IsReadBackRunning());
        QVERIFY(pPage->Control(IDC_BUTTON_STOP)->isEnabled());
        QVERIFY(!pPage->Control(IDC_BUTTON_START)->isEnabled());
        QCOMPARE(g_nWorkMode.load(), 2);
        // Nothing on the board to protect: the window's close asks nothing
        // and the page's end ends the read-back.
        QVERIFY(!pPage->IsDownloadRunning());

        QElapsedTimer sinceEnd;
        sinceEnd.start();
        if (ending == QLatin1String("destroy")) {
            pPage.reset();
            QCOMPARE(g_nWorkMode.load(), 0);
        } else {
            if (ending == QLatin1String("stop"))
                QTest::mouseClick(pPage->Control(IDC_BUTTON_STOP), Qt::LeftButton);
            else
                pPage->StopAndWait();
            QVERIFY(WaitFor([&] { return PageIdle(*pPage); }, 10000));
            QCOMPARE(StatusText(pPage.get()), strDownloadStatus);
        }
        qInfo("read-back ended %lld ms after the %s", static_cast<long long>(sinceEnd.elapsed()), qPrintable(ending));
        QCOMPARE(answerer.Texts(), QStringList{kComplete});
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

private:
    // The image chosen through "...", and the board's address.
    bool Load(CFirmwareDlg& page, int nPort)
    {
        g_bUseLan.store(1);
        g_dwDeviceIp.store(0x7F000001);
        g_nDevicePort.store(nPort);
        LoadImage(&page, m_strHex);
        return g_dwImageSize == 3000u;
    }

    QTemporaryDir m_dir;
    QString m_strHex;
};

QTEST_MAIN(TestVerifyAfterDownload)
#include "tst_verify_after_download.moc"
