// A new mail message in the user's own mail program, with a subject and files attached,
// opened through `xdg-email` (started with an argument list through UrlOpener's launcher,
// never a shell, so a headless run records it instead). No recipient is filled in: the user
// addresses and sends the message there. What the user then does with it is not reported
// back; that no message could be opened is.
//
//     if (sys::MailComposer::canSendMail()) {
//         sys::MailComposer mail;
//         mail.setSubject("Minutes");
//         mail.addAttachment("/path/to/minutes.pdf");
//         mail.open();
//     }
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/url_opener.h"

namespace sys {

class MailComposer {
  public:
    // Whether messages can be composed: `xdg-email` is an executable file in a folder of PATH.
    static bool canSendMail();

    // A subject of one line: control characters are dropped.
    void setSubject(std::string subject);
    // Attaches the file under its own name (made absolute, so it never reads as an option).
    void addAttachment(const std::filesystem::path& file);

    // The program and its arguments: "xdg-email", "--subject" and the subject when there is
    // one, "--attach" and the path for each file.
    std::vector<std::string> arguments() const;
    // Starts the mail program and returns at once; false when it could not be started. When
    // xdg-email cannot be started or ends with a failure (no e-mail program set up, say),
    // `onFailure` hears why, on the main thread.
    bool open(UrlOpener::FailureHandler onFailure = {}) const;

  private:
    std::string subject_;
    std::vector<std::string> attachments_;
};

}  // namespace sys
