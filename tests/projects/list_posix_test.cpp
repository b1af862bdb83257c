// The project list, adding, removal and resolving a request's folder, over HTTP where the
// page reaches them.
#include "app/app.h"
#include "base/text.h"
#include "commands/runner.h"
#include "projects/project_list.h"
#include "projects/project_meta.h"
#include "support/recording_platform.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace baulotse {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

class ProjectList : public ::testing::Test {
protected:
    void SetUp() override {
        platform_.tools["git"] = "/usr/bin/git";
        platform_.path = "/usr/bin:/bin";
        app_ = test::makeTestApp(fromPath(root_ / "user"), &platform_);
        server_ = std::make_unique<test::TestServer>(*app_);
    }

    /// A project folder with a valid marker, registered.
    std::string makeProject(const std::string& name) {
        fs::path folder = root_ / name;
        fs::create_directories(folder);
        std::ofstream(folder / ".veltrix.json")
            << marshalProjectMeta({.version = 1, .project = name, .templateVersion = "1.2.0"});
        EXPECT_TRUE(app_->registry.add(fromPath(folder)));
        return fromPath(folder);
    }
    void gitIn(const std::string& folder, const std::vector<std::string>& args) {
        auto result = git(*app_, ctx_, folder, args);
        ASSERT_TRUE(result.ok()) << result.error->message();
    }
    std::string pathBody(const std::string& path) {
        return json::serialize(json::object{{"path", path}});
    }

    test::TempDir root_;
    testing::RecordingPlatform platform_;
    std::unique_ptr<App> app_;
    std::unique_ptr<test::TestServer> server_;
    Context ctx_ = Context::background();
};

TEST_F(ProjectList, EmptyRegistry) {
    EXPECT_EQ(data(server_->call("GET", "/api/projects")),
              json::parse(R"({"default_parent":)" +
                          json::serialize(json::string(defaultParent(*app_))) +
                          R"(,"domain":"example.invalid","projects":[]})"));
}

TEST_F(ProjectList, RowsShowEveryState) {
    const std::string gone = makeProject("geloescht");
    fs::remove_all(toPath(gone));
    const std::string damaged = makeProject("kaputt");
    std::ofstream(toPath(damaged) / ".veltrix.json") << "{\"version\": 1";
    const std::string plain = makeProject("ohne-git");
    const std::string foreign = makeProject("fremd");
    gitIn(foreign, {"init", "--quiet"});
    gitIn(foreign, {"remote", "add", "origin", "https://gitlab.com/acme/fremd.git"});
    const std::string linked = makeProject("verbunden");
    gitIn(linked, {"init", "--quiet"});
    gitIn(linked, {"remote", "add", "origin", "git@github.com:acme/verbunden.git"});
    std::ofstream(toPath(linked) / ".env") << "TOKEN=x";

    json::array rows = data(server_->call("GET", "/api/projects")).at("projects").as_array();
    auto row = [](std::string path, std::string name, bool missing, bool problem, bool hasGit,
                  std::string repo, std::int64_t changes, bool website) {
        json::object o;
        o["path"] = path;
        o["name"] = name;
        if (!problem) {
            o["template_version"] = "1.2.0";
        }
        o["missing"] = missing;
        if (problem) {
            o["problem"] = "Der Ordner fehlt oder ist kein Projekt des Baulotsen.";
        }
        o["has_git"] = hasGit;
        if (!repo.empty()) {
            o["repo_url"] = repo;
            o["actions_url"] = repo + "/actions";
        }
        o["changes"] = changes;
        o["website"] = website ? "https://" + name + ".example.invalid" : "";
        return json::value(o);
    };
    json::array want = {
        // marker and .veltrix.json of each, the .env besides in the linked one
        row(linked, "verbunden", false, false, true, "https://github.com/acme/verbunden", 2, true),
        row(foreign, "fremd", false, false, true, "", 1, true),
        row(plain, "ohne-git", false, false, false, "", 0, true),
        row(damaged, "kaputt", false, true, false, "", 0, false),
        row(gone, "geloescht", true, true, false, "", 0, false),
    };
    EXPECT_EQ(rows, want);

    // One after the other gives the same rows in the same order.
    auto sequential = inspectAll(*app_, ctx_, app_->registry.list(), {.parallel = 1});
    ASSERT_EQ(sequential.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(json::value(toJSON(sequential[i])), rows[i]) << i;
    }
}

TEST_F(ProjectList, ResolvingARequestsFolder) {
    const std::string shop = makeProject("shop");
    auto found = project(*app_, shop + "//./");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->folder, shop);
    EXPECT_EQ(found->meta.project, "shop");

    auto unknown = project(*app_, fromPath(root_ / "anders"));
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().isUser());
    EXPECT_EQ(unknown.error().message(), "Unbekanntes Projekt. Bitte die Liste aktualisieren.");

    fs::remove(toPath(shop) / ".veltrix.json");
    auto changed = project(*app_, shop);
    ASSERT_FALSE(changed);
    EXPECT_TRUE(changed.error().isUser());
    EXPECT_EQ(changed.error().message(), "Der Projektordner fehlt oder wurde verändert.");
}

TEST_F(ProjectList, AddingAnExistingFolder) {
    EXPECT_TRUE(data(server_->call("POST", "/api/add-existing", "{}")).is_null());
    ASSERT_EQ(platform_.calls().size(), 1u);
    EXPECT_EQ(platform_.calls()[0].operation, "pickFolder");
    EXPECT_EQ(platform_.calls()[0].folder, defaultParent(*app_));

    const std::string shop = makeProject("shop");
    ASSERT_TRUE(app_->registry.remove(shop));
    platform_.picked = root_.path();
    EXPECT_EQ(refusal(server_->call("POST", "/api/add-existing", "{}")),
              "Dieser Ordner ist kein Projekt des Baulotsen. Bitte den Projektordner selbst "
              "auswählen.");
    EXPECT_TRUE(app_->registry.list().empty());

    platform_.picked = shop + "/";
    json::value row = data(server_->call("POST", "/api/add-existing", "{}"));
    EXPECT_EQ(row.at("path").as_string(), shop);
    EXPECT_EQ(app_->registry.list(), std::vector<std::string>{shop});
}

TEST_F(ProjectList, RemovingKeepsTheFilesAndWorksForVanishedFolders) {
    const std::string shop = makeProject("shop");
    const std::string gone = makeProject("weg");
    fs::remove_all(toPath(gone));
    EXPECT_EQ(refusal(server_->call("POST", "/api/remove", pathBody(fromPath(root_ / "anders")))),
              "Unbekanntes Projekt.");
    EXPECT_EQ(data(server_->call("POST", "/api/remove", pathBody(gone))),
              "Aus der Liste entfernt. Die Dateien bleiben erhalten.");
    EXPECT_EQ(data(server_->call("POST", "/api/remove", pathBody(shop + "/."))),
              "Aus der Liste entfernt. Die Dateien bleiben erhalten.");
    EXPECT_TRUE(app_->registry.list().empty());
    EXPECT_TRUE(fs::exists(toPath(shop) / ".veltrix.json"));
}

} // namespace
} // namespace baulotse
