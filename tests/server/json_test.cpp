// The JSON the API writes, the body decoder and the wire records' exact form.
#include "server/api.h"
#include "server/json.h"
#include "server/records.h"

#include <gtest/gtest.h>

namespace baulotse {
namespace {

TEST(EncodeJSON, EscapesWhatAPageMustNotSeeRaw) {
    const std::pair<std::string, std::string> cases[] = {
        {"<script>&</script>", R"("\u003cscript\u003e\u0026\u003c/script\u003e")"},
        {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
        {"quote \" back \\ nl \n tab \t cr \r", R"("quote \" back \\ nl \n tab \t cr \r")"},
        {std::string("ctl \x01 \x1f", 7), R"("ctl \u0001 \u001f")"},
        {"bad \xff byte", "\"bad \xEF\xBF\xBD byte\""},
        {"cut \xE2\x80", "\"cut \xEF\xBF\xBD\""},
        {"Umlaute äöü „“ …", "\"Umlaute äöü „“ …\""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(encodeJSON(boost::json::value(input)), expected) << input;
    }
}

TEST(EncodeJSON, NumbersListsAndKeyOrder) {
    boost::json::object o;
    // A plain object keeps insertion order, so "z" comes before "a".
    o["z"] = 1;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. Printing it exactly shows that
    // integers are not passed through floating point.
    o["a"] = boost::json::array{true, nullptr, -7, 9007199254740993LL};
    EXPECT_EQ(encodeJSON(o), R"({"z":1,"a":[true,null,-7,9007199254740993]})");
    // sortedObject orders the keys bytewise, whatever order they were given in.
    EXPECT_EQ(encodeJSON(sortedObject({{"projects", boost::json::array{}},
                                       {"domain", "example.org"},
                                       {"default_parent", "/home/x/Projekte"}})),
              R"({"default_parent":"/home/x/Projekte","domain":"example.org","projects":[]})");
}

TEST(Records, KeysInOrderAndOmittedWhenEmpty) {
    projectInfo vanished{.path = "/p/seite",
                         .name = "seite",
                         .templateVersion = {},
                         .missing = true,
                         .problem = "Der Ordner fehlt oder ist kein Projekt des Baulotsen.",
                         .hasGit = false,
                         .repoURL = {},
                         .actionsURL = {},
                         .changes = 0,
                         .website = {}};
    // Empty texts for template_version, problem, repo_url and actions_url are left out. website is
    // written even when empty, and has_git and changes always appear.
    EXPECT_EQ(encodeJSON(toJSON(vanished)),
              R"({"path":"/p/seite","name":"seite","missing":true,)"
              R"("problem":"Der Ordner fehlt oder ist kein Projekt des Baulotsen.",)"
              R"("has_git":false,"changes":0,"website":""})");

    projectInfo full{.path = "/p/a",
                     .name = "a",
                     .templateVersion = "2.1.0",
                     .missing = false,
                     .problem = {},
                     .hasGit = true,
                     .repoURL = "https://github.com/o/a",
                     .actionsURL = "https://github.com/o/a/actions",
                     .changes = 3,
                     .website = "https://a.example.org"};
    // With every field set, the keys follow the record's fixed order, not alphabetical order.
    EXPECT_EQ(encodeJSON(toJSON(full)),
              R"({"path":"/p/a","name":"a","template_version":"2.1.0","missing":false,)"
              R"("has_git":true,"repo_url":"https://github.com/o/a",)"
              R"("actions_url":"https://github.com/o/a/actions","changes":3,)"
              R"("website":"https://a.example.org"})");

    // An empty `blocked` is left out.
    EXPECT_EQ(encodeJSON(toJSON(fileChange{.status = "gelöscht", .path = ".env", .blocked = {}})),
              R"({"status":"gelöscht","path":".env"})");
    // An empty githubUser is left out. The encoder adds a "platform" key that is not one of the
    // three fields given here.
    EXPECT_EQ(encodeJSON(toJSON(toolsReport{.tools = {}, .ready = false, .githubUser = {}})),
              R"({"tools":[],"ready":false,"platform":"windows"})");
    EXPECT_EQ(
        encodeJSON(toJSON(toolStatus{
            .key = "git", .label = "Git", .ok = false, .detail = "fehlt", .action = "install"})),
        R"({"key":"git","label":"Git","ok":false,"detail":"fehlt","action":"install"})");
    // An empty warning is left out.
    EXPECT_EQ(encodeJSON(toJSON(publishResult{
                  .repoURL = "r", .actionsURL = "r/actions", .message = "m", .warning = {}})),
              R"({"repo_url":"r","actions_url":"r/actions","message":"m"})");
    EXPECT_EQ(encodeJSON(toJSON(uploadResult{.commit = "abc", .committed = true, .message = "m"})),
              R"({"commit":"abc","committed":true,"message":"m"})");
    // The build run keys are camelCase while the surrounding keys are snake_case. An empty
    // conclusion or head is still written.
    EXPECT_EQ(encodeJSON(toJSON(buildsResult{.runs = {buildRun{.databaseId = 42,
                                                               .status = "completed",
                                                               .conclusion = "",
                                                               .url = "u",
                                                               .headSha = "h",
                                                               .displayTitle = "t",
                                                               .createdAt = "2026-01-02T03:04:05Z",
                                                               .event = "push",
                                                               .headBranch = "main",
                                                               .workflowName = "w"}},
                                             .head = "",
                                             .actionsURL = "a"})),
              R"({"runs":[{"databaseId":42,"status":"completed","conclusion":"","url":"u",)"
              R"("headSha":"h","displayTitle":"t","createdAt":"2026-01-02T03:04:05Z",)"
              R"("event":"push","headBranch":"main","workflowName":"w"}],"head":"",)"
              R"("actions_url":"a"})");
    EXPECT_EQ(encodeJSON(toJSON(releaseRequest{.text = "t", .canMail = false, .warning = "w"})),
              R"({"text":"t","can_mail":false,"warning":"w"})");
}

ApiRequest jsonRequest(std::string body, std::string type = "application/json") {
    // The path is fixed, and the body counts as within the limit unless a test sets the flag.
    return ApiRequest{.path = "/api/x",
                      .contentType = std::move(type),
                      .body = std::move(body),
                      .bodyOverLimit = false};
}

TEST(Decode, AcceptsTheShapeAndWhatFollowsTheValue) {
    // A content type with parameters after ';' is accepted. A second JSON value after the first is
    // ignored.
    auto create = decode<CreateRequest>(jsonRequest(
        R"({"parent":"C:\\Users","name":"seite"}{"more":1})", "application/json; charset=utf-8"));
    ASSERT_TRUE(create);
    EXPECT_EQ(create->parent, "C:\\Users");
    EXPECT_EQ(create->name, "seite");

    // A JSON null for a text field reads as an empty string.
    auto release = decode<ReleaseRequestBody>(jsonRequest(R"({"path":null,"mail":true})"));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->path, "");
    EXPECT_TRUE(release->mail);

    // Whitespace around the value is allowed, and an empty object leaves every field at its
    // default.
    auto empty = decode<OpenRequest>(jsonRequest("  {}  "));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->target, "");
}

TEST(Decode, RefusesEverythingElseAsInvalidRequest) {
    // The media type is compared exactly and case-sensitively. Unknown keys, wrong value types,
    // non-objects and unparsable text are refused.
    const std::pair<const char*, ApiRequest> cases[] = {
        {"text/plain", jsonRequest(R"({"path":"x"})", "text/plain")},
        {"upper-case type", jsonRequest(R"({"path":"x"})", "Application/json")},
        {"short type", jsonRequest(R"({"path":"x"})", "application/jso")},
        {"empty body", jsonRequest("")},
        {"unknown key", jsonRequest(R"({"path":"x","extra":1})")},
        {"wrong type", jsonRequest(R"({"path":5})")},
        {"bool as text", jsonRequest(R"({"path":true})")},
        {"not an object", jsonRequest(R"(["path"])")},
        {"malformed", jsonRequest(R"({"path":)")},
        {"value over the limit", jsonRequest("\"" + std::string(70000, 'a') + "\"")},
    };
    for (const auto& [name, request] : cases) {
        auto decoded = decode<PathRequest>(request);
        ASSERT_FALSE(decoded) << name;
        // Every refusal is a user error with the same German message, so the client cannot tell
        // which rule failed.
        EXPECT_TRUE(decoded.error().isUser()) << name;
        EXPECT_EQ(decoded.error().message(), "Ungültige Anfrage.") << name;
    }
}

TEST(Decode, ValueEndingWithinTheLimitIsReadEvenWhenTheBodyGoesOn) {
    std::string body = R"({"path":"x"})" + std::string(70000, ' ');
    // The body is cut to one byte over the limit and flagged as over it. The JSON value ends
    // within the first 12 bytes, so the flag alone does not refuse the request, and the trailing
    // spaces are ignored as in the first Decode test.
    ApiRequest request = jsonRequest(body.substr(0, maxBodyBytes + 1));
    request.bodyOverLimit = true;
    auto decoded = decode<PathRequest>(request);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->path, "x");
}

} // namespace
} // namespace baulotse
