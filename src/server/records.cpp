/*
 * Turns each wire record into a Boost.JSON object, inserting keys in the order of the struct's
 * fields; Boost.JSON objects keep insertion order, so that is the order on the wire. Optional text
 * fields go through putIfSet, and every other field is always written, even when false, zero or
 * empty. Vector fields go through toJSONArray, which calls back into these overloads: toolsReport
 * holds toolStatus rows, buildsResult holds buildRun rows, and buildLog holds failedStep rows.
 * sortedObject is the one builder that orders keys by name instead of by insertion.
 */
#include "server/records.h"

#include <algorithm>

namespace baulotse {

namespace {

/// Adds `key` only when `text` is not empty.
void putIfSet(boost::json::object& o, std::string_view key, const std::string& text) {
    // An empty text leaves the key out entirely rather than sending "", so the page sees the key
    // as absent.
    if (!text.empty()) {
        o[key] = text;
    }
}

} // namespace

boost::json::object toJSON(const projectInfo& v) {
    boost::json::object o;
    o["path"] = v.path;
    o["name"] = v.name;
    putIfSet(o, "template_version", v.templateVersion);
    // Unlike the optional texts, the flags and the count are written in every case, so false and 0
    // still reach the page.
    o["missing"] = v.missing;
    putIfSet(o, "problem", v.problem);
    o["has_git"] = v.hasGit;
    putIfSet(o, "repo_url", v.repoURL);
    putIfSet(o, "actions_url", v.actionsURL);
    o["changes"] = v.changes;
    o["website"] = v.website;
    return o;
}

boost::json::object toJSON(const toolStatus& v) {
    boost::json::object o;
    o["key"] = v.key;
    o["label"] = v.label;
    o["ok"] = v.ok;
    o["detail"] = v.detail;
    putIfSet(o, "action", v.action);
    return o;
}

boost::json::object toJSON(const toolsReport& v) {
    boost::json::object o;
    o["tools"] = toJSONArray(v.tools);
    o["ready"] = v.ready;
    putIfSet(o, "github_user", v.githubUser);
    o["platform"] = v.platform;
    return o;
}

boost::json::object toJSON(const fileChange& v) {
    boost::json::object o;
    o["status"] = v.status;
    o["path"] = v.path;
    putIfSet(o, "blocked", v.blocked);
    return o;
}

boost::json::object toJSON(const blockedFile& v) {
    boost::json::object o;
    o["path"] = v.path;
    o["blocked"] = v.blocked;
    return o;
}

boost::json::object toJSON(const publishResult& v) {
    boost::json::object o;
    o["repo_url"] = v.repoURL;
    o["actions_url"] = v.actionsURL;
    o["message"] = v.message;
    putIfSet(o, "warning", v.warning);
    return o;
}

boost::json::object toJSON(const uploadResult& v) {
    boost::json::object o;
    o["commit"] = v.commit;
    o["committed"] = v.committed;
    o["message"] = v.message;
    return o;
}

boost::json::object toJSON(const buildRun& v) {
    boost::json::object o;
    o["databaseId"] = v.databaseId;
    o["status"] = v.status;
    o["conclusion"] = v.conclusion;
    o["url"] = v.url;
    o["headSha"] = v.headSha;
    o["displayTitle"] = v.displayTitle;
    o["createdAt"] = v.createdAt;
    o["event"] = v.event;
    o["headBranch"] = v.headBranch;
    o["workflowName"] = v.workflowName;
    return o;
}

boost::json::object toJSON(const buildsResult& v) {
    boost::json::object o;
    o["runs"] = toJSONArray(v.runs);
    o["head"] = v.head;
    o["actions_url"] = v.actionsURL;
    return o;
}

boost::json::object toJSON(const failedStep& v) {
    boost::json::object o;
    o["job"] = v.job;
    o["step"] = v.step;
    // The lines are plain strings with no toJSON overload, so toJSONArray cannot be used here and
    // the array is built by hand. An empty vector still gives [] rather than leaving the key out.
    boost::json::array lines;
    lines.reserve(v.lines.size());
    for (const std::string& line : v.lines) {
        lines.emplace_back(line);
    }
    o["lines"] = std::move(lines);
    return o;
}

boost::json::object toJSON(const buildLog& v) {
    boost::json::object o;
    o["failed"] = toJSONArray(v.failed);
    o["advice"] = v.advice;
    return o;
}

boost::json::object toJSON(const releaseRequest& v) {
    boost::json::object o;
    o["text"] = v.text;
    o["can_mail"] = v.canMail;
    putIfSet(o, "warning", v.warning);
    return o;
}

boost::json::object
sortedObject(std::initializer_list<std::pair<std::string, boost::json::value>> entries) {
    // An initializer_list only hands out const elements, so the entries are copied into a vector
    // before they can be sorted and moved.
    std::vector<std::pair<std::string, boost::json::value>> sorted(entries);
    // std::string's operator< compares character by character, so for example "app_update" comes
    // before "app_version", which comes before "domain".
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    boost::json::object o;
    for (auto& [key, value] : sorted) {
        // With duplicate keys, the key keeps its first position, but the last of the equal entries
        // after sorting wins its value. std::sort is not stable, so which value that is can vary.
        o[key] = std::move(value);
    }
    return o;
}

} // namespace baulotse
