/*
 * Each call turns its value into text and hands it to the front's virtuals, with a question's
 * answer returned unchanged.
 */
#include "pages/FirmwarePageView.h"

void CFirmwarePageView::ShowMessage(FirmwareMessage eMessage)
{
    if (IsSuccessMessage(eMessage))
        MessageBoxInfo(FirmwareMessageText(eMessage));
    else
        MessageBoxOk(FirmwareMessageText(eMessage));
}

bool CFirmwarePageView::AskQuestion(FirmwareQuestion eQuestion)
{
    return MessageBoxYesNo(FirmwareQuestionText(eQuestion));
}

void CFirmwarePageView::OnDownloadProgress(uint32_t dwSent, uint32_t dwTotal)
{
    // The buffer ends with this call, so a front must copy the text to keep it.
    char szText[DOWNLOAD_STATUS_SIZE];
    FormatDownloadStatus(dwSent, dwTotal, szText);
    SetStatusText(szText);
    OnDownloadProgressShown(dwSent, dwTotal);
}
