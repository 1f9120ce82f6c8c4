#include "ShowCheckOutcome.h"

#include "DownloadView.h"
#include "texts/StatusTexts.h"
#include "updateinfo/InfoPageHandler.h"

void ShowCheckOutcome(DownloadView &view, const InfoPageOutcome &outcome)
{
    using Button = DownloadView::Button;
    const InfoPage &page = outcome.page;

    if (page.hasNotes())
        view.ShowNotes(page.notes);

    // Both addresses or neither: a non-empty antivirus address is what tells the controller that
    // the packages can be had, so a page that could not be used leaves the earlier ones standing.
    if (page.hasAddresses()) {
        view.setPackageAddresses(page.antivirusAddress, page.firewallAddress);
        view.setStatus(StatusText::waitingForUpgrade());
    } else {
        // Four characters, like the download's "下载出错", so that with the default maker host
        // the message is 240 pixels wide in the window's font and fits the status line whole.
        view.setStatus(UnusablePageMessage(view.config().makerHost));
    }

    // The user can check again either way, and download whatever addresses are known.
    view.setButtonEnabled(Button::Check, true);
    const bool packagesKnown = !view.antivirusAddress().isEmpty();
    view.setButtonEnabled(Button::Antivirus, packagesKnown);
    view.setButtonEnabled(Button::Firewall, packagesKnown);
}
