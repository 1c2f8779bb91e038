#include "dialog/FirmwareDlg.h"

#include "res/Resource.h"

#include <QAbstractButton>
#include <QProgressBar>

CFirmwareDlg::CFirmwareDlg(QWidget* pParent) : QWidget(pParent), CFirmwarePageLogic(m_view)
{
    m_controls.Build(this, *FindDialogTemplate(IDD_FIRMWARE));

    auto connectClick = [this](int nId, auto fnHandler) {
        connect(m_controls.ItemAs<QAbstractButton>(nId), &QAbstractButton::clicked, this, fnHandler);
    };
    connectClick(IDC_RADIO_BOOTLOADER, [this] { OnClickedRadio(IDC_RADIO_BOOTLOADER); });
    connectClick(IDC_RADIO_APPLICATION, [this] { OnClickedRadio(IDC_RADIO_APPLICATION); });
    connectClick(IDC_BUTTON_BROWSE, [this] { OnClickedBrowse(); });
    connectClick(IDC_BUTTON_RELOAD, [this] { OnClickedReload(); });
    connectClick(IDC_BUTTON_START, [this] { OnClickedStart(); });
    connectClick(IDC_BUTTON_STOP, [this] { OnClickedStop(); });

    // The bar says how far a download is, how fast it goes and how long it
    // has left; until a download runs, the share alone.
    auto* pBar = m_controls.ItemAs<QProgressBar>(IDC_PROGRESS);
    pBar->setTextVisible(true);
    pBar->setFormat(QStringLiteral("%p %"));
    OnInitDialog();
}

CFirmwareDlg::~CFirmwareDlg()
{
    // A worker waiting in a box is let go first; the page's runs then end
    // while the widgets still exist.
    m_view.Shutdown();
    EndPage();
}
