/*
 * Builds an xdg-email command line from a subject and attachment paths and starts it through
 * UrlOpener::run. The subject loses its control characters when set, attachments are stored as
 * absolute paths, and arguments() puts both after the program name in that order; canSendMail only
 * searches PATH for an executable xdg-email.
 */
#include "platform/system/mail_composer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace sys {
namespace {

constexpr const char* kProgram = "xdg-email";

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool MailComposer::canSendMail() {
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    // An empty entry of PATH is the current folder, as the shell reads it.
    std::string_view rest = path;
    // Each pass tests one PATH entry: for "/usr/bin::/bin" it tests /usr/bin, then the current
    // folder, then /bin, and ends after the last entry, the one with no colon after it.
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        const std::string dir = folder.empty() ? "." : std::string(folder);
        if (isExecutableFile(dir + "/" + kProgram))
            return true;
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

void MailComposer::setSubject(std::string subject) {
    std::erase_if(subject, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Drops the C0 control bytes and DEL, so tabs and newlines go too; bytes of 0x80 and
        // above, as in UTF-8, stay.
        return u < 0x20 || u == 0x7f;
    });
    subject_ = std::move(subject);
}

void MailComposer::addAttachment(const std::filesystem::path& file) {
    std::error_code ignored;
    attachments_.push_back(std::filesystem::absolute(file, ignored).string());
}

std::vector<std::string> MailComposer::arguments() const {
    std::vector<std::string> argv{kProgram};
    if (!subject_.empty()) {
        argv.push_back("--subject");
        argv.push_back(subject_);
    }
    for (const std::string& file : attachments_) {
        argv.push_back("--attach");
        argv.push_back(file);
    }
    return argv;
}

bool MailComposer::open(UrlOpener::FailureHandler onFailure) const {
    return UrlOpener::run(arguments(), "e-mail program", std::move(onFailure));
}

}  // namespace sys
