#pragma once
/// The endpoint bodies of the local API. Each is registered once, in routes.cpp; each is
/// defined in the module file named beside it.

#include "server/api.h"

namespace baulotse {

Result<boost::json::value> apiPing(App&, const Context&, const ApiRequest&);  // server/pipeline.cpp
Result<boost::json::value> apiTools(App&, const Context&, const ApiRequest&); // commands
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

} // namespace baulotse
