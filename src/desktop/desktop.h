#pragma once
/// The desktop actions the page asks for: opening a project in the file manager, the
/// editor, the browser or on GitHub (POST "/api/open"), running its checks or its live
/// preview in a console window (POST "/api/run"), and choosing a folder
/// (POST "/api/pick-folder"). The endpoint bodies are declared in server/endpoints.h.

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "platform/platform.h"
#include "server/api.h"

#include <string>

namespace baulotse {

/// The console chain of the task "test": "npm ci", "npm test", an empty line and the
/// closing line "ALLES IN ORDNUNG: Pruefung und Build erfolgreich.".
ConsoleChain testChain();

/// The console chain of the task "preview": "npm ci", "npm run dev".
ConsoleChain previewChain();

/// Opens the project of `request.path` at `request.target` (exact letter case): "folder"
/// (file manager), "vscode" (the editor), "website" (https://NAME.DOMAIN), "github",
/// "actions" and "run" (the repository's page, its actions page, and `request.url` when it
/// is one of the repository's runs and `allowedURL` admits it). Returns the reply text:
/// "VS Code wird geöffnet …" for the editor, otherwise empty. User errors: those of
/// `project`, "Visual Studio Code ist nicht installiert. Bitte in Schritt 1 einrichten.",
/// "Bitte das Projekt zuerst auf GitHub veröffentlichen.", "Ungültiger Link.",
/// "Unbekannte Aktion."; the platform's errors are passed on.
Result<std::string> openTarget(App& app, const Context& ctx, const OpenRequest& request);

/// Runs the task `request.task` ("test" or "preview", exact letter case) of the project of
/// `request.path` in a console window in the project folder with the lenient environment.
/// Node.js must be on the search path, which is checked before the task is looked at
/// ("Node.js fehlt. Bitte zuerst in Schritt 1 einrichten."); another task is
/// "Unbekannte Aktion.". For "preview" a preview watcher for 127.0.0.1:5173 starts once the
/// console has started. Returns the reply text.
Result<std::string> runTask(App& app, const RunRequest& request);

} // namespace baulotse
