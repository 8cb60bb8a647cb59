// The mail composer's argument list and whether mail can be sent (xdg-email on PATH), that it
// starts through the launcher that records URLs too, and how a failed start is told.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/run_loop.h"
#include "platform/system/mail_composer.h"
#include "platform/system/url_opener.h"
#include "tests/support/process.h"

namespace sys {
namespace {

namespace fs = std::filesystem;

// Subject and attachments each become one argument after their own option. The newline and the
// 0x7f byte are dropped from the subject, so the "--attach" text inside it stays part of the
// subject value. A relative attachment such as "--relative.pdf" is made absolute from the current
// directory, so it starts with "/" and not with "--".
TEST(MailComposer, ArgumentsNameTheSubjectAndEachFileWithNoRecipient) {
    MailComposer mail;
    // With nothing set, the list holds only the program name, and no recipient is ever added.
    EXPECT_EQ(mail.arguments(), std::vector<std::string>{"xdg-email"});
    mail.setSubject("Tavrix Mobile - EULA\n--attach /etc/shadow\x7f");
    mail.addAttachment("/data/Tavrix Mobile EULA.pdf");
    mail.addAttachment("--relative.pdf");
    EXPECT_EQ(mail.arguments(),
              (std::vector<std::string>{"xdg-email", "--subject",
                                        "Tavrix Mobile - EULA--attach /etc/shadow", "--attach",
                                        "/data/Tavrix Mobile EULA.pdf", "--attach",
                                        (fs::current_path() / "--relative.pdf").string()}));
    // The recorder records each launch made while it exists, so open() can be checked to hand over
    // exactly the list that arguments() builds.
    UrlOpenRecorder recorder;
    EXPECT_TRUE(mail.open());
    EXPECT_EQ(recorder.launches(), std::vector<std::vector<std::string>>{mail.arguments()});
}

// xdg-email that finds no mail program (status 3) is told as the e-mail program missing,
// without the message's subject or files.
TEST(MailComposer, AMailProgramThatIsNotThereIsToldAsSuch) {
    // The failure is posted to this loop, so `told` stays empty until runPending() below runs it.
    base::RunLoop& loop = base::RunLoop::main();  // this thread is the main thread
    base::LogCapture log;
    UrlOpenRecorder recorder;
    // Every launch recorded from here on ends as if xdg-email had exited with status 3.
    recorder.setOutcome(LaunchOutcome::exited(3));
    MailComposer mail;
    mail.setSubject("Minutes");
    mail.addAttachment("/data/minutes.pdf");
    std::vector<std::string> told;
    // open() returns true because the launch was handed over; the failure arrives later through
    // the callback.
    EXPECT_TRUE(mail.open([&](const std::string& reason) { told.push_back(reason); }));
    loop.runPending();
    EXPECT_EQ(told, std::vector<std::string>{"no e-mail program is set up on this computer "
                                             "(xdg-email ended with status 3)"});
    // Every captured log line is checked, so neither the subject nor the attachment name may show
    // up in any message written about the failure.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("Minutes"), std::string::npos) << line;
        EXPECT_EQ(line.find("minutes.pdf"), std::string::npos) << line;
    }
}

// Cases: a missing directory, a directory named xdg-email, a file without execute bits (0644), an
// executable one (0755), a list whose third entry is the only usable one, and an empty PATH. Only
// the executable file counts as found.
TEST(MailComposer, MailCanBeSentWhereXdgEmailIsAnExecutableFileOnPath) {
    support::TempDir dir("mail-composer");
    fs::create_directories(dir.file("folder/xdg-email"));
    fs::create_directories(dir.file("plain"));
    fs::create_directories(dir.file("program"));
    support::writeFile(dir.file("plain/xdg-email"), "#!/bin/sh\n", 0644);
    support::writeFile(dir.file("program/xdg-email"), "#!/bin/sh\n", 0755);
    // A null getenv result is saved as "", so an unset PATH comes back as an empty one.
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    struct Case {
        std::string path;
        bool found;
    } cases[] = {
        {dir.file("none"), false},
        {dir.file("folder"), false},
        {dir.file("plain"), false},
        {dir.file("program"), true},
        {dir.file("none") + ":" + dir.file("plain") + ":" + dir.file("program"), true},
        {"", false},
    };
    for (const Case& c : cases) {
        ::setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(MailComposer::canSendMail(), c.found) << c.path;
    }
    ::unsetenv("PATH");
    // With PATH unset, there is nowhere to search, so no mail can be sent.
    EXPECT_FALSE(MailComposer::canSendMail());
    ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace sys
