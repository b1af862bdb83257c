// Creating a project end to end: the real server over HTTP, a template server run by the
// operator's tool with the example template, and the machine's own Git.
#include "base/text.h"
#include "internal/release/release.h"
#include "projects/paths.h"
#include "projects/project_meta.h"
#include "projects/registry.h"
#include "support/operator_server.h"
#include "support/recording_platform.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace baulotse {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// The example template in the source tree. The created folder is checked against each of its
// files.
const fs::path exampleTemplate = BAULOTSE_SOURCE_DIR "/tools/example-template";

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search restarts one past each hit, so matches may overlap. For example, "aa" in "aaa" counts
// 2.
std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

class CreateEndToEnd : public ::testing::Test {
protected:
    // Needs the operator tool built, since it publishes the example release and yields the key
    // text. Parsing that text must succeed before the app can verify the signature.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(test::operatorTool())) << "build the target baulotse-operator";
        std::string publicKeyText;
        templates_ = test::publishExampleRelease(root_.path(), {}, publicKeyText);
        ASSERT_TRUE(templates_);

        platform_.tools["git"] = "/usr/bin/git";
        platform_.path = "/usr/bin:/bin";
        app_ = test::makeTestApp(fromPath(root_ / "user"), &platform_, templates_->url());
        auto publicKey = release::ParsePublicKey(publicKeyText);
        ASSERT_TRUE(publicKey);
        app_->publicKey = *publicKey;
        server_ = std::make_unique<test::TestServer>(*app_);
    }

    std::string registryText() { return readAll(toPath(app_->registry.path)); }

    test::TempDir root_;
    std::unique_ptr<test::OperatorServer> templates_;
    testing::RecordingPlatform platform_;
    std::unique_ptr<App> app_;
    std::unique_ptr<test::TestServer> server_;
};

TEST_F(CreateEndToEnd, CreateListAddAgainAndRemove) {
    // The parent is reached through a link: the registered path must be the real one.
    fs::create_directories(root_ / "echt/Orte");
    // "verweis" is a link to "echt", so the parent is reached through the link and given with a
    // trailing slash.
    fs::create_directory_symlink(root_ / "echt", root_ / "verweis");
    const std::string parent = fromPath(root_ / "verweis/Orte") + "/";
    // The canonical path is what the reply and the registry must show, not the path through the
    // link.
    const fs::path real = fs::canonical(root_ / "echt/Orte") / "mein-shop";

    json::value created = data(
        server_->call("POST", "/api/create",
                      json::serialize(json::object{{"parent", parent}, {"name", "mein-shop"}})));
    const json::object& row = created.as_object();
    EXPECT_EQ(row.at("path").as_string(), fromPath(real));
    EXPECT_EQ(row.at("name").as_string(), "mein-shop");
    EXPECT_EQ(row.at("template_version").as_string(), "1.4.0");
    EXPECT_EQ(row.at("missing").as_bool(), false);
    EXPECT_FALSE(row.contains("problem"));
    EXPECT_EQ(row.at("has_git").as_bool(), true);
    EXPECT_FALSE(row.contains("repo_url"));
    EXPECT_GT(row.at("changes").as_int64(), 5); // every template file is new
    // The site address is built from the name and the domain the list reports.
    EXPECT_EQ(row.at("website").as_string(), "https://mein-shop.apps.example.de");

    // The folder: the template's files, the name in both package files, the marker, Git.
    for (const auto& entry : fs::recursive_directory_iterator(exampleTemplate)) {
        fs::path relative = fs::relative(entry.path(), exampleTemplate);
        EXPECT_TRUE(fs::exists(real / relative)) << relative;
    }
    std::string package = readAll(real / "package.json");
    std::string lock = readAll(real / "package-lock.json");
    // Both package files are renamed: package.json once, the lock file at the top and under
    // packages[""], and no trace of the placeholder is left.
    EXPECT_EQ(occurrences(package, "\"name\": \"mein-shop\""), 1u);
    EXPECT_EQ(occurrences(lock, "\"name\": \"mein-shop\""), 2u);
    EXPECT_EQ(occurrences(package + lock, "veltrix-template"), 0u);
    std::string original = readAll(exampleTemplate / "package.json");
    // Only the name is swapped and the rest is not reformatted. The size changes by the 16
    // characters of the old name minus the 9 of the new one.
    EXPECT_EQ(package.size(), original.size() - std::string("veltrix-template").size() +
                                  std::string("mein-shop").size());
    EXPECT_EQ(readAll(real / ".veltrix.json"), "{\n  \"version\": 1,\n  \"project\": "
                                               "\"mein-shop\",\n  \"template_version\": "
                                               "\"1.4.0\"\n}\n");
    // Git is set up with main as its first branch.
    EXPECT_EQ(trimSpace(readAll(real / ".git/HEAD")), "ref: refs/heads/main");
    EXPECT_EQ(app_->registry.list(), std::vector<std::string>{fromPath(real)});

    // The list shows the same row.
    json::value listed = data(server_->call("GET", "/api/projects"));
    EXPECT_EQ(listed.at("projects").as_array(), json::array{created});
    EXPECT_EQ(listed.at("default_parent").as_string(), fromPath(root_ / "user/home/Projekte"));
    EXPECT_EQ(listed.at("domain").as_string(), "apps.example.de");

    // Adding the folder again (picked through the link) changes nothing.
    const std::string before = registryText();
    // Picking the same folder through the link must resolve to the registered path, so the
    // registry file stays byte for byte the same.
    platform_.picked = fromPath(root_ / "verweis/Orte/mein-shop");
    EXPECT_EQ(data(server_->call("POST", "/api/add-existing", "{}")), created);
    EXPECT_EQ(registryText(), before);

    // Removing takes it off the list and keeps its files.
    EXPECT_EQ(data(server_->call("POST", "/api/remove",
                                 json::serialize(json::object{{"path", fromPath(real) + "/"}}))),
              "Aus der Liste entfernt. Die Dateien bleiben erhalten.");
    EXPECT_TRUE(app_->registry.list().empty());
    EXPECT_TRUE(fs::exists(real / ".veltrix.json"));
    EXPECT_TRUE(fs::exists(real / "package.json"));
    EXPECT_EQ(data(server_->call("GET", "/api/projects")).at("projects"), json::array{});
}

} // namespace
} // namespace baulotse
