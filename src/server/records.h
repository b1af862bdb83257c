#pragma once
/// The records that cross the wire to the page, with their exact JSON form: keys in the
/// order listed, and keys marked "omitted when empty" left out when their text is empty.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace baulotse {

/// One project folder as the list shows it.
struct projectInfo {
    std::string path;
    std::string name;
    std::string templateVersion; // omitted when empty
    bool missing = false;
    std::string problem; // omitted when empty
    bool hasGit = false;
    std::string repoURL;    // omitted when empty
    std::string actionsURL; // omitted when empty
    std::int64_t changes = 0;
    std::string website;
};

/// One row of the tool check.
struct toolStatus {
    std::string key;
    std::string label;
    bool ok = false;
    std::string detail;
    std::string action; // omitted when empty
};

/// The result of the tool check.
struct toolsReport {
    std::vector<toolStatus> tools;
    bool ready = false;
    std::string githubUser; // omitted when empty
    std::string platform = "windows";
};

/// One changed file of a project.
struct fileChange {
    std::string status;
    std::string path;
    std::string blocked; // omitted when empty
};

/// A blocked file in a commit that has not reached GitHub.
struct blockedFile {
    std::string path;
    std::string blocked;
};

struct publishResult {
    std::string repoURL;
    std::string actionsURL;
    std::string message;
    std::string warning; // omitted when empty
};

struct uploadResult {
    std::string commit;
    bool committed = false;
    std::string message;
};

/// One workflow run; the same keys are read from the GitHub CLI and sent to the page.
struct buildRun {
    std::int64_t databaseId = 0;
    std::string status;
    std::string conclusion;
    std::string url;
    std::string headSha;
    std::string displayTitle;
    std::string createdAt;
    std::string event;
    std::string headBranch;
    std::string workflowName;
};

struct buildsResult {
    std::vector<buildRun> runs;
    std::string head;
    std::string actionsURL;
};

/// One failed step of a run: its job, its name and the last lines of its log.
struct failedStep {
    std::string job;
    std::string step;
    std::vector<std::string> lines;
};

/// Why a run failed: its failed steps and one sentence on what to do.
struct buildLog {
    std::vector<failedStep> failed;
    std::string advice;
};

struct releaseRequest {
    std::string text;
    bool canMail = false;
    std::string warning; // omitted when empty
};

/// The signed-in GitHub account as the GitHub CLI reports it; never sent to the page.
struct githubAccount {
    std::string login;
    std::int64_t id = 0;
};

boost::json::object toJSON(const projectInfo& v);
boost::json::object toJSON(const toolStatus& v);
boost::json::object toJSON(const toolsReport& v);
boost::json::object toJSON(const fileChange& v);
boost::json::object toJSON(const blockedFile& v);
boost::json::object toJSON(const publishResult& v);
boost::json::object toJSON(const uploadResult& v);
boost::json::object toJSON(const buildRun& v);
boost::json::object toJSON(const buildsResult& v);
boost::json::object toJSON(const failedStep& v);
boost::json::object toJSON(const buildLog& v);
boost::json::object toJSON(const releaseRequest& v);

/// A JSON array of records, never null.
template <class T>
boost::json::array toJSONArray(const std::vector<T>& items) {
    boost::json::array out;
    out.reserve(items.size());
    for (const T& item : items) {
        out.emplace_back(toJSON(item));
    }
    return out;
}

/// An object built as a map: its keys come out sorted.
boost::json::object
sortedObject(std::initializer_list<std::pair<std::string, boost::json::value>> entries);

} // namespace baulotse
