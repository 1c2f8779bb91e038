#pragma once
// The firmware page, tab "Update F/W" (template 129): the image file, the
// choice of boot-loader or application download, START and STOP, and the
// progress of the download run by CFirmwareExchange on its worker thread.
// The widgets and their signals; what they show is CFirmwarePageLogic's.
#include "dialog/DialogBuilder.h"
#include "dialog/PageSupport.h"
#include "dialog/QtControlView.h"
#include "pages/FirmwarePageLogic.h"

#include <QWidget>

class CFirmwareDlg : public QWidget, public CFirmwarePageLogic {
    Q_OBJECT
public:
    explicit CFirmwareDlg(QWidget* pParent = nullptr);
    // Stops the download, releases a worker waiting in a box, joins it.
    ~CFirmwareDlg() override;

    using FileChooser = CQtControlView::FileChooser;
    void SetFileChooser(FileChooser fn) { m_view.SetFileChooser(std::move(fn)); }

    QWidget* Control(int nId) const { return m_controls.Item(nId); }
    CQtControlView& View() { return m_view; }

    // The file the page's image was loaded from; "" while none is.
    QString ImagePath() const { return QString::fromStdString(CFirmwarePageLogic::ImagePath()); }
    // The path remembered from an earlier run, shown in the path box for
    // RELOAD to load; nothing is loaded yet.
    void SetRememberedImagePath(const QString& strPath)
    {
        CFirmwarePageLogic::SetRememberedImagePath(strPath.toStdString());
    }

    // The Windows filter as Qt writes it: "Binary File (*.bin)".
    static QString QtFilter(const QString& strWindowsFilter) { return CQtControlView::QtFilter(strWindowsFilter); }

signals:
    // How a download ended (a DownloadEnd and the board's status), on the UI
    // thread, before the box that tells the technician.
    void DownloadEnded(int nEnd, int nStatus);

protected:
    void OnDownloadEndShown(DownloadEnd eEnd, int nStatus) override
    {
        emit DownloadEnded(static_cast<int>(eEnd), nStatus);
    }

private:
    CDialogControls m_controls;
    CEnterEscapeFilter m_keys{this};
    CQtControlView m_view{this, m_controls};
};
