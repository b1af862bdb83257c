// A project folder may come with a hostile ".git": hooks, settings that name programs, and
// settings that send a push elsewhere. Whatever the repository sets, the project list, the
// change list and uploading run none of its programs and push nowhere but to `origin`.
#include "publish_fixture.h"

#include <array>

namespace baulotse::test {
namespace {

// The names are pasted verbatim between the parentheses, so each expectation pins both the wording
// and how the program lists the offending keys.
std::string refusedFor(const std::string& names) {
    return "Dieses Projekt hat Git-Einstellungen, die ein Programm starten oder Uploads umleiten "
           "können (" +
           names + "). Der Baulotse arbeitet damit aus Sicherheitsgründen nicht.";
}

// Each test fills its repository with traps: scripts that leave a marker file when run. It then
// goes through the user's steps and checks that no marker appeared.
class HostileRepository : public PublishBench {
protected:
    /// A script that leaves the marker `name` behind when anything runs it.
    fs::path trap(const std::string& name) {
        // Traps and markers sit directly in root_, outside the project folders under
        // root_/Projekte, so they never show up in a change list or an upload.
        fs::path script = root_ / ("trap-" + name);
        // The script touches its marker, reads its input to the end so that a caller writing to it
        // (a filter, a credential helper) does not hit a closed pipe, and exits 0 so that a run
        // looks like success.
        std::ofstream(script) << "#!/bin/sh\ntouch '" << fromPath(marker(name))
                              << "'\ncat >/dev/null 2>&1\nexit 0\n";
        // owner_all includes the execute bit, so Git could start the script directly by its path.
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }
    // Only the path; a trap has run exactly when this file exists after the walk.
    fs::path marker(const std::string& name) const { return root_ / ("ran-" + name); }

    /// The project list, the change list and an upload of a change, as a user would go.
    void walk(const fs::path& folder) {
        // The project list must still answer 200 with the hostile settings in place.
        EXPECT_EQ(server_->call("GET", "/api/projects", "").status, 200);
        // The same text each time, so only the first walk changes index.html; later walks depend
        // on the test writing another file first.
        write(folder, "index.html", "<h1>Geändert</h1>\n");
        // The replies are kept in the members below so that each test can check either one after
        // the walk.
        changesReply_ = changes(folder);
        uploadReply_ = upload(folder, "Text");
    }

    HttpReply changesReply_;
    HttpReply uploadReply_;
};

TEST_F(HostileRepository, HooksAndSwitchedOffSettingsNeverRun) {
    fs::path folder = publishedSite();
    const std::array hooks = {
        "pre-commit",       "commit-msg", "post-commit", "pre-push", "reference-transaction",
        "post-index-change"};
    // First the repository's own hooks folder, then a hooks folder its settings name.
    for (const char* hook : hooks) {
        // One trap per hook name, so a leftover marker says exactly which hook ran.
        fs::copy_file(trap(hook), folder / ".git/hooks" / hook);
    }
    // This upload is expected to succeed: hooks are ignored, not refused.
    walk(folder);
    EXPECT_EQ(uploadReply_.status, 200) << uploadReply_.body;

    fs::create_directories(root_ / "eigene-hooks");
    for (const char* hook : hooks) {
        fs::copy_file(trap(std::string("path-") + hook), root_ / "eigene-hooks" / hook);
    }
    // core.hooksPath, core.fsmonitor and the signing settings are not among the refused keys, so
    // the upload below must succeed while still running none of these programs.
    gitOK(folder, {"config", "core.hooksPath", fromPath(root_ / "eigene-hooks")});
    gitOK(folder, {"config", "core.fsmonitor", fromPath(trap("fsmonitor"))});
    // With signing switched on and gpg.program set to a trap, signing the commit or showing a
    // signature would start the trap.
    gitOK(folder, {"config", "commit.gpgSign", "true"});
    gitOK(folder, {"config", "log.showSignature", "true"});
    gitOK(folder, {"config", "gpg.program", fromPath(trap("gpg"))});
    // A new file, because the second walk's index.html text is unchanged.
    write(folder, "seite.html", "<p>Noch eine</p>\n");
    walk(folder);
    EXPECT_EQ(uploadReply_.status, 200) << uploadReply_.body;

    // Three commits: the one from publishing and one from each of the two successful uploads.
    EXPECT_EQ(remoteLog("site").size(), 3u);
    for (const char* hook : hooks) {
        EXPECT_FALSE(fs::exists(marker(hook))) << hook;
        EXPECT_FALSE(fs::exists(marker(std::string("path-") + hook))) << hook;
    }
    EXPECT_FALSE(fs::exists(marker("fsmonitor")));
    EXPECT_FALSE(fs::exists(marker("gpg")));
}

TEST_F(HostileRepository, SettingsThatRunProgramsOrRedirectPushesAreRefused) {
    const fs::path elsewhere = root_ / "anderswo.git";
    // A bare repository that redirecting settings could push to; at the end it must hold no refs.
    gitOK(toPath(root_.path()), {"init", "--quiet", "--bare", fromPath(elsewhere)});
    struct Case {
        std::string name; // as Git prints it
        std::string value;
    };
    // Each case is set alone, checked, then unset, so a refusal names exactly that key. The
    // insteadof case turns the project's GitHub address into the local bare one, and pushinsteadof
    // does the same for pushes to any GitHub address.
    const std::array cases = {
        Case{"filter.evil.clean", fromPath(trap("clean"))},
        Case{"filter.evil.smudge", fromPath(trap("smudge"))},
        Case{"filter.evil.process", fromPath(trap("process"))},
        Case{"core.sshcommand", fromPath(trap("ssh"))},
        Case{"diff.external", fromPath(trap("diff"))},
        Case{"credential.helper", "!" + fromPath(trap("credential"))},
        Case{"credential.https://github.com.helper", "!" + fromPath(trap("credential-url"))},
        Case{"include.path", fromPath(root_ / "mehr.config")},
        Case{"includeif.gitdir:/.path", fromPath(root_ / "mehr.config")},
        Case{"remote.origin.pushurl", fromPath(elsewhere)},
        Case{"remote.origin.receivepack", fromPath(trap("receive-pack"))},
        Case{"url." + fromPath(elsewhere) + ".insteadof", "https://github.com/octo-user/site.git"},
        Case{"url." + fromPath(elsewhere) + ".pushinsteadof", "https://github.com/"},
    };
    // What an include would bring in: a filter for every file.
    std::ofstream(root_ / "mehr.config")
        << "[filter \"evil\"]\n\tclean = " << fromPath(trap("included")) << "\n";

    fs::path folder = publishedSite();
    // Every file is routed through the "evil" filter, so a configured clean, smudge or process
    // program would fire on any add or checkout.
    write(folder, ".gitattributes", "* filter=evil\n");
    // Committed and pushed by plain Git while no filter is configured yet, so this hand-made
    // commit becomes the remote's newest.
    commitByHand(folder, "Attribute");
    gitOK(folder, {"push", "--quiet", "origin", "main"});
    // Every refused case must leave this commit as HEAD.
    const std::string pushed = head(folder);
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        // The value only needs to be present; the program refuses before any trap could run.
        gitOK(folder, {"config", name, value});
        walk(folder);
        // The change list and the upload refuse with the same text, naming the key just set.
        EXPECT_EQ(refusal(changesReply_), refusedFor(name));
        EXPECT_EQ(refusal(uploadReply_), refusedFor(name));
        // No commit is made and nothing stays staged after a refusal.
        EXPECT_EQ(head(folder), pushed);
        EXPECT_EQ(staged(folder), "");
        // --unset-all also clears any extra values, so the next case starts without this key.
        gitOK(folder, {"config", "--unset-all", name});
    }
    for (const char* trapName : {"clean", "smudge", "process", "ssh", "diff", "credential",
                                 "credential-url", "receive-pack", "included"}) {
        EXPECT_FALSE(fs::exists(marker(trapName))) << trapName;
    }
    // No refs in the bare repository means no push was redirected there.
    EXPECT_EQ(gitOK(elsewhere, {"for-each-ref"}), "");
    // The remote's newest commit is still the hand-made one, so no upload reached it.
    EXPECT_EQ(remoteLog("site").front(), "Hand <hand@example.invalid>|Attribute");
}

TEST_F(HostileRepository, EveryDangerousSettingIsNamedOnce) {
    fs::path folder = publishedSite();
    gitOK(folder, {"config", "diff.external", "x"});
    // The same key given twice is still named once.
    gitOK(folder, {"config", "--add", "credential.helper", "a"});
    gitOK(folder, {"config", "--add", "credential.helper", "b"});
    // Set as askPass but expected as "askpass", the lower-case spelling of the key.
    gitOK(folder, {"config", "core.askPass", "x"});
    // The expected order is the order the program reports, not the order in which the keys were
    // set.
    EXPECT_EQ(refusal(changes(folder)),
              refusedFor("core.askpass, diff.external, credential.helper"));
}

} // namespace
} // namespace baulotse::test
