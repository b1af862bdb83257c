// Keeping a blocked new file out for good: the ".gitignore" line and the endpoint, against
// real Git.
#include "publish/ignore.h"
#include "publish_fixture.h"

#include <algorithm>
#include <utility>

namespace baulotse::test {
namespace {

// One text for every refused file, whatever the reason.
constexpr const char* refused = "Diese Datei kann nicht ausgeschlossen werden.";

TEST(GitignoreLine, AnchorsAndEscapes) {
    struct Case {
        const char* path;
        const char* line;
    };
    // Non-ASCII letters are written unescaped, as shown by the "Schlüssel" case.
    const Case cases[] = {
        {".env", "/.env"},
        {"config/.env.local", "/config/.env.local"},
        {"mit blank.key", "/mit blank.key"},
        {"[1] *wichtig?.pem", "/\\[1\\] \\*wichtig\\?.pem"},
        {"a?b.db", "/a\\?b.db"},
        {"back\\slash.key", "/back\\\\slash.key"},
        {"!wichtig.key", "/\\!wichtig.key"},
        {"#kommentar.key", "/\\#kommentar.key"},
        {"ordner/#nicht-am-anfang.key", "/ordner/#nicht-am-anfang.key"},
        {"blanks am ende.key  ", "/blanks am ende.key\\ \\ "},
        {"Schlüssel/größe.pem", "/Schlüssel/größe.pem"},
        {"", ""},
        {"../aussen.key", ""},
        {"a/../b.key", ""},
        {"./a.key", ""},
        {"a//b.key", ""},
        {"zeile\numbruch.key", ""},
        {"wagen\rruecklauf.key", ""},
    };
    for (const auto& [path, line] : cases) {
        EXPECT_EQ(gitignoreLine(path), line) << path;
    }
}

class Ignore : public PublishBench {
protected:
    // The file is sent in the spelling the change list uses, relative to the project folder.
    HttpReply ignore(const fs::path& folder, const std::string& file) {
        return post("/api/ignore", {{"path", fromPath(folder)}, {"file", file}});
    }
    /// The paths of a change list answer.
    static std::vector<std::string> paths(const json::value& answer) {
        // The order is kept, so the answer can be compared with git status entry by entry.
        std::vector<std::string> out;
        for (const json::value& file : answer.at("files").as_array()) {
            out.emplace_back(file.at("path").as_string());
        }
        return out;
    }
    /// What `git status` lists, one path per entry.
    std::vector<std::string> status(const fs::path& folder) {
        // Untrimmed: a status pair may begin with a blank.
        std::string out = run(*app_, Context::background(), fromPath(folder), "git",
                              {"status", "--porcelain=v1", "-z", "--untracked-files=all"})
                              .output;
        // With -z, each entry is two status letters, a blank, then the path, ended by NUL; no
        // quoting is applied.
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < out.size();) {
            std::size_t end = out.find('\0', at);
            // A last entry without a trailing NUL still ends at the end of the output.
            if (end == std::string::npos) {
                end = out.size();
            }
            if (end - at > 3) {
                lines.push_back(out.substr(at + 3, end - at - 3));
            }
            at = end + 1;
        }
        return lines;
    }
};

// Each link is blocked, so it may be ignored. Its neighbour is an allowed file that the written
// line would also match if the name were not escaped, so a wrong escape shows up as a vanished
// neighbour.
TEST_F(Ignore, MatchesExactlyTheOneFile) {
    fs::path folder = makeProject("ausschluss");
    // index.html and the marker file are committed, so only the new files appear in git status.
    commitLocally(folder);
    // Links are blocked whatever their name. Each one's neighbour is an allowed file that
    // the line would also match if the name were not escaped.
    const std::vector<std::pair<std::string, std::string>> links = {
        {"verweis [1].html", "verweis 1.html"},
        {"ärger *.html", "ärger über.html"},
        {"daten/a?c.html", "daten/abc.html"},
        {"back\\slash.html", "backslash.html"},
        {"!wichtig.html", "wichtig.html"},
        {"#notiz.html", "notiz.html"},
        {"ende ", "ende"},
        {"Grüße & Öl.html", "Grüsse & Öl.html"},
    };
    for (const auto& [link, neighbour] : links) {
        fs::create_directories((folder / link).parent_path());
        // The link target exists and is committed, and each link is blocked whatever its own name
        // is.
        fs::create_symlink(folder / "index.html", folder / link);
        write(folder, neighbour, "x");
    }
    // No final line feed: the endpoint must add one before appending, as the expected text shows.
    write(folder, ".gitignore", "node_modules/"); // no final line feed

    for (const auto& [link, neighbour] : links) {
        SCOPED_TRACE(link);
        // The answer is checked after each single file, not only at the end.
        std::vector<std::string> listed = paths(data(ignore(folder, link)));
        EXPECT_EQ(std::count(listed.begin(), listed.end(), link), 0);
        // The same entries in the same order as git status, so the answer is the fresh change
        // list.
        EXPECT_EQ(listed, status(folder)) << "the answer is the new change list";
    }
    // In the end, only the untracked .gitignore and the neighbours remain; both lists are sorted
    // because the status order need not match.
    std::vector<std::string> expected = {".gitignore"};
    for (const auto& [link, neighbour] : links) {
        expected.push_back(neighbour);
    }
    std::vector<std::string> left = status(folder);
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    // "ende " gets its trailing blank escaped, while "Grüße & Öl.html" contains nothing to escape
    // and is written as it is.
    EXPECT_EQ(readText(folder / ".gitignore"), "node_modules/\n"
                                               "/verweis \\[1\\].html\n"
                                               "/ärger \\*.html\n"
                                               "/daten/a\\?c.html\n"
                                               "/back\\\\slash.html\n"
                                               "/\\!wichtig.html\n"
                                               "/\\#notiz.html\n"
                                               "/ende\\ \n"
                                               "/Grüße & Öl.html\n");

    // Nothing is blocked any more, so the project can be published; the links stay out.
    EXPECT_EQ(data(publish(folder)).at("repo_url").as_string(),
              "https://github.com/octo-user/ausschluss");
    // With -z each name is ended by NUL, so searching for name + '\0' does not stop at a longer
    // name that begins with this one.
    std::string tree = gitOK(remote("ausschluss"), {"ls-tree", "-r", "--name-only", "-z", "main"});
    for (const auto& [link, neighbour] : links) {
        EXPECT_EQ(tree.find(link + '\0'), std::string::npos) << link;
        EXPECT_NE(tree.find(neighbour + '\0'), std::string::npos) << neighbour;
    }
}

// Without a .gitignore, the file is created with just the one line, and .env drops out of the
// answer while the new .gitignore joins it.
TEST_F(Ignore, CreatesTheFileWhenMissing) {
    fs::path folder = makeProject("neu");
    write(folder, ".env", "TOKEN=x");
    json::value answer = data(ignore(folder, ".env"));
    EXPECT_EQ(readText(folder / ".gitignore"), "/.env\n");
    EXPECT_EQ(answer, json::value(json::object{
                          {"files", json::array{
                                        json::object{{"status", "neu"}, {"path", ".gitignore"}},
                                        json::object{{"status", "neu"}, {"path", ".veltrix.json"}},
                                        json::object{{"status", "neu"}, {"path", "index.html"}},
                                    }}}));
}

// Each refused file differs from the one acceptable case, neu.pem (new, blocked, existing, in
// exact spelling), in one respect.
TEST_F(Ignore, Refusals) {
    fs::path folder = makeProject("verweigert");
    write(folder, "alt.key", "x");
    // alt.key is tracked and then modified, so ignoring it could not keep it out.
    commitLocally(folder); // alt.key is tracked now
    write(folder, "alt.key", "y");
    write(folder, "frei.txt", "x");
    write(folder, "neu.pem", "x");
    fs::create_directories(root_ / "aussen");
    write(root_ / "aussen", "ziel.pem", "x");

    // An unregistered folder is refused before the file is looked at.
    EXPECT_EQ(
        refusal(post("/api/ignore", {{"path", fromPath(root_ / "fremd")}, {"file", "neu.pem"}})),
        "Unbekanntes Projekt. Bitte die Liste aktualisieren.");
    // The list covers tracked, allowed and missing files, a path leading out of the folder,
    // non-normalised and absolute spellings, a different letter case, and the empty name.
    for (const std::string& file :
         {std::string("alt.key"), std::string("frei.txt"), std::string("fehlt.pem"),
          std::string("../aussen/ziel.pem"), std::string("./neu.pem"), std::string("/neu.pem"),
          std::string("NEU.pem"), std::string("")}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(refusal(ignore(folder, file)), refused);
    }
    // No refusal creates or touches .gitignore.
    EXPECT_FALSE(fs::exists(folder / ".gitignore"));

    // The endpoint is exclusive.
    {
        // While busy is held, the endpoint answers 409 instead of waiting, and writes nothing.
        std::lock_guard busy(app_->busy);
        EXPECT_EQ(ignore(folder, "neu.pem").status, 409);
    }
    EXPECT_FALSE(fs::exists(folder / ".gitignore"));

    // A ".gitignore" that is a link is never written through.
    fs::create_symlink(root_ / "aussen/ziel.pem", folder / ".gitignore");
    EXPECT_EQ(refusal(ignore(folder, "neu.pem")), refused);
    EXPECT_EQ(readText(root_ / "aussen/ziel.pem"), "x");
}

} // namespace
} // namespace baulotse::test
