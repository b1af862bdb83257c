#pragma once
/// The endpoint bodies of the local API. Each is registered once, in routes.cpp; each is
/// defined in the module file named beside it.

#include "server/api.h"

namespace baulotse {

Result<boost::json::value> apiPing(App&, const Context&, const ApiRequest&); // server/pipeline.cpp
Result<boost::json::value> apiProgress(App&, const Context&,
                                       const ApiRequest&); // app (progress)
Result<boost::json::value> apiCancel(App&, const Context&,
                                     const ApiRequest&);                      // app (progress)
Result<boost::json::value> apiTools(App&, const Context&, const ApiRequest&); // commands
void startToolCheckAhead(App&);                                               // commands
Result<boost::json::value> apiTemplate(App&, const Context&,
                                       const ApiRequest&); // template
Result<boost::json::value> apiProjects(App&, const Context&,
                                       const ApiRequest&); // projects (project list)
Result<boost::json::value> apiCreate(App&, const Context&,
                                     const ApiRequest&); // projects (creation)
Result<boost::json::value> apiAddExisting(App&, const Context&,
                                          const ApiRequest&); // projects (project list)
Result<boost::json::value> apiRemove(App&, const Context&,
                                     const ApiRequest&); // projects (project list)
Result<boost::json::value> apiInstall(App&, const Context&,
                                      const ApiRequest&); // commands (install)
Result<boost::json::value> apiGithubLogin(App&, const Context&,
                                          const ApiRequest&); // commands (install)
Result<boost::json::value> apiOpenDownload(App&, const Context&,
                                           const ApiRequest&); // template
Result<boost::json::value> apiUpdate(App&, const Context&,
                                     const ApiRequest&); // template (program update)

Result<boost::json::value> apiPickFolder(App&, const Context&,
                                         const ApiRequest&);                 // desktop
Result<boost::json::value> apiOpen(App&, const Context&, const ApiRequest&); // desktop
Result<boost::json::value> apiRun(App&, const Context&, const ApiRequest&);  // desktop
Result<boost::json::value> apiChanges(App&, const Context&,
                                      const ApiRequest&); // publish (repository)
Result<boost::json::value> apiPublish(App&, const Context&,
                                      const ApiRequest&);                      // publish
Result<boost::json::value> apiUpload(App&, const Context&, const ApiRequest&); // publish
Result<boost::json::value> apiBuilds(App&, const Context&,
                                     const ApiRequest&); // publish (builds)
Result<boost::json::value> apiBuildLog(App&, const Context&,
                                       const ApiRequest&); // publish (build log)
Result<boost::json::value> apiReleaseRequest(App&, const Context&,
                                             const ApiRequest&); // publish (release request)
Result<boost::json::value> apiIgnore(App&, const Context&,
                                     const ApiRequest&); // publish (ignore)
Result<boost::json::value> apiUncommit(App&, const Context&,
                                       const ApiRequest&); // publish (uncommit)

} // namespace baulotse
