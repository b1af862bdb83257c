"use strict";
// The Baulotse page: setup checklist, new-project card, project list and the dialogs behind
// every button. It talks only to the program's own local API. Every element is built with
// `el` and every text from the server is inserted as text, never as markup.

/// Builds one element. "class" sets the class list, "onclick" adds a click handler (a
/// function), true sets an empty attribute, undefined/null/false skip it. Any other "on…"
/// attribute, or an "onclick" that is no function, throws: no handler is ever set from a
/// string. Children may be nested lists; texts become text nodes; undefined/null/false
/// children are skipped. It keeps no state, so it stands outside the page's closure, where
/// the page tests can call it.
function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) {
    const skipped = value === undefined || value === null || value === false;
    if (/^on/i.test(name) && !(name === "onclick" && (skipped || typeof value === "function"))) {
      throw new TypeError(
        `el("${tag}"): "${name}" refused; the only handler is an onclick function`,
      );
    }
    if (skipped) continue;
    if (name === "class") node.className = value;
    else if (name === "onclick") node.addEventListener("click", value);
    else node.setAttribute(name, value === true ? "" : String(value));
  }
  const add = (child) => {
    if (child === undefined || child === null || child === false) return;
    if (Array.isArray(child)) child.forEach(add);
    else if (child instanceof Node) node.appendChild(child);
    else node.appendChild(document.createTextNode(String(child)));
  };
  children.forEach(add);
  return node;
}

(() => {
  // Filled in by the build from the server's list of reserved names and its built-in
  // domain, so that the page and the server never disagree.
  const reservedNames = new Set([/*@RESERVED_NAMES@*/]);
  const builtInDomain = "@DEFAULT_DOMAIN@";

  const noAnswer = "Der Baulotse antwortet nicht. Bitte das Programm neu starten.";
  const maxListedFiles = 300;
  const buildRefreshMs = 10000;

  const state = {
    tools: null,
    template: null,
    projects: [],
    parent: "",
    domain: builtInDomain,
    busy: false,
  };

  const $ = (id) => document.getElementById(id);

  // ---- token ------------------------------------------------------------------------------
  const token = (() => {
    const fromAddress = new URLSearchParams(location.search).get("token");
    try {
      if (fromAddress) {
        sessionStorage.setItem("baulotse-token", fromAddress);
        history.replaceState(null, "", "/");
        return fromAddress;
      }
      return sessionStorage.getItem("baulotse-token") || "";
    } catch {
      // Storage may be unavailable; the address still carries the token for this load.
      if (fromAddress) history.replaceState(null, "", "/");
      return fromAddress || "";
    }
  })();

  // ---- elements ---------------------------------------------------------------------------

  /// A framed message inside a card or dialog: "info", "warn" or "error".
  function notice(text, kind = "info") {
    return el("p", { class: "notice " + kind }, text);
  }

  function button(label, style, onclick, extra = {}) {
    return el("button", { type: "button", class: "btn " + style, onclick, ...extra }, label);
  }

  // ---- API client ---------------------------------------------------------------------------

  /// Calls "/api/" + path: GET without a body, POST with one (null: POST with an empty
  /// body). Returns the answer's "data"; throws an Error whose message is ready for the user.
  async function api(path, body) {
    const init = { method: "GET", headers: { "X-Baulotse-Token": token }, cache: "no-store" };
    if (body !== undefined) init.method = "POST";
    if (body !== undefined && body !== null) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    let response;
    let text;
    try {
      response = await fetch("/api/" + path, init);
      text = await response.text();
    } catch {
      throw new Error(noAnswer);
    }
    let payload;
    try {
      payload = JSON.parse(text);
    } catch {
      payload = undefined;
    }
    if (response.status < 200 || response.status > 299) {
      const message =
        payload && typeof payload.error === "string" && payload.error !== ""
          ? payload.error
          : `Unerwarteter Fehler (${response.status}).`;
      throw new Error(message);
    }
    return payload && typeof payload === "object" ? payload.data : undefined;
  }

  // ---- notices ----------------------------------------------------------------------------
  const toastBox = $("toast");
  let toastTimer = 0;

  function showOnTop(node) {
    // A popover shown again comes to the top of the top layer, above an open dialog.
    if (node.matches(":popover-open")) node.hidePopover();
    node.showPopover();
  }

  function hideToast() {
    clearTimeout(toastTimer);
    if (toastBox.matches(":popover-open")) toastBox.hidePopover();
  }

  /// Shows one notice ("info", "success", "warn", "error"); it replaces the visible one and
  /// hides itself after 20 s (errors) or 8 s.
  function toast(message, kind = "info") {
    if (!message) return;
    clearTimeout(toastTimer);
    toastBox.className = "toast " + kind;
    showOnTop(toastBox);
    $("toast-text").textContent = message;
    toastTimer = setTimeout(hideToast, kind === "error" ? 20000 : 8000);
  }
  toastBox.querySelector(".toast-close").addEventListener("click", hideToast);

  // ---- busy -------------------------------------------------------------------------------
  const busyBox = $("busy");
  const progressPollMs = 500;
  // The step line is a polite live region: it changes at most this often, so that a screen
  // reader is not flooded while the bar moves on every answer.
  const stepAnnounceMs = 3000;

  /// "12 von 29 MB": whole megabytes from 10 MB up, one decimal from 1 MB up, and below
  /// that whole kilobytes, so that a small template does not show "0,0 von 0,0 MB".
  function transferText(done, total) {
    const [unit, size, digits] =
      total >= 10e6 ? ["MB", 1e6, 0] : total >= 1e6 ? ["MB", 1e6, 1] : ["kB", 1e3, 0];
    const number = (bytes) =>
      (bytes / size).toLocaleString("de-DE", {
        minimumFractionDigits: digits,
        maximumFractionDigits: digits,
      });
    return `${number(done)} von ${number(total)} ${unit}`;
  }

  /// While the overlay is shown: asks "/api/progress" every 500 ms and shows the running
  /// action's step, its transfer and, when it may be stopped, "Abbrechen".
  const progressView = (() => {
    const stepLine = $("busy-step");
    const transfer = $("busy-transfer");
    const bar = $("busy-bar");
    const cancelButton = $("busy-cancel");
    let round = 0; // ends the polling of an earlier action when it answers late
    let pollTimer = 0;
    let stepTimer = 0;
    let stepShownAt = 0;
    let wantedStep = "";

    function showStep() {
      clearTimeout(stepTimer);
      const wait = stepShownAt + stepAnnounceMs - Date.now();
      if (wait > 0) {
        stepTimer = setTimeout(showStep, wait);
        return;
      }
      if (stepLine.textContent === wantedStep) return;
      stepLine.textContent = wantedStep;
      stepShownAt = Date.now();
    }

    function show(progress) {
      const running = Boolean(progress && progress.running);
      const step = running && typeof progress.step === "string" ? progress.step : "";
      if (step !== wantedStep) {
        wantedStep = step;
        showStep();
      }
      const total = running && progress.total > 0 ? progress.total : 0;
      transfer.hidden = total === 0;
      if (total > 0) {
        const done = Math.min(Math.max(progress.done, 0), total);
        bar.max = total;
        bar.value = done;
        $("busy-bytes").textContent = transferText(done, total);
      }
      const cancellable = running && progress.cancellable === true;
      if (cancelButton.hidden === cancellable) {
        cancelButton.hidden = !cancellable;
        cancelButton.disabled = false;
      }
    }

    async function poll(mine) {
      let progress;
      try {
        progress = await api("progress");
      } catch {
        progress = undefined; // the next question may be answered
      }
      if (mine !== round) return;
      show(progress);
      pollTimer = setTimeout(() => poll(mine), progressPollMs);
    }

    cancelButton.addEventListener("click", async () => {
      cancelButton.disabled = true;
      try {
        await api("cancel", null);
      } catch (err) {
        cancelButton.disabled = false;
        toast(err.message, "error");
      }
    });
    document.addEventListener("keydown", (event) => {
      if (event.key !== "Escape" || !busyBox.matches(":popover-open")) return;
      if (!cancelButton.hidden && !cancelButton.disabled) {
        event.preventDefault();
        cancelButton.click();
      }
    });

    return {
      start() {
        round += 1;
        poll(round);
      },
      stop() {
        round += 1;
        clearTimeout(pollTimer);
        clearTimeout(stepTimer);
        wantedStep = "";
        stepShownAt = 0;
        stepLine.textContent = "";
        transfer.hidden = true;
        cancelButton.hidden = true;
      },
    };
  })();

  /// Runs one guarded action at a time: a second call while one runs returns nothing at
  /// once. The overlay appears only when the action takes longer than 150 ms, and then shows
  /// the action's progress. A failure is shown as an error notice and yields nothing.
  async function busy(text, action) {
    if (state.busy) return undefined;
    state.busy = true;
    $("busy-text").textContent = text;
    const timer = setTimeout(() => {
      showOnTop(busyBox);
      progressView.start();
    }, 150);
    try {
      return await action();
    } catch (err) {
      toast(err.message, "error");
      return undefined;
    } finally {
      clearTimeout(timer);
      progressView.stop();
      if (busyBox.matches(":popover-open")) busyBox.hidePopover();
      state.busy = false;
    }
  }

  // ---- dialog -----------------------------------------------------------------------------
  const dialogBox = $("dialog");
  let dialogClose = null;
  let dialogDefault = null;

  function focusInDialog() {
    const field = $("dialog-body").querySelector("input, textarea");
    const buttons = $("dialog-actions").querySelectorAll("button");
    const target = field || buttons[buttons.length - 1];
    if (target) target.focus();
  }

  /// What pressing an action's button does: one with `stay` runs that function and leaves
  /// the dialog open, any other closes it with its value.
  function choose(action) {
    if (action.stay) action.stay();
    else if (dialogClose) dialogClose(action.value);
  }

  /// Replaces the body and buttons of the open dialog (or fills them before it opens).
  /// An action has a label, a value and a style ("secondary" unless "primary"); one with
  /// `stay` runs that function and leaves the dialog open. The action marked `default` is
  /// also what Enter does in the dialog.
  function setDialog(body, actions) {
    const focused = document.activeElement;
    const bodyBox = $("dialog-body");
    const before = [...bodyBox.querySelectorAll("button, input, textarea, [tabindex]")];
    const focusIndex = bodyBox.contains(focused) ? before.indexOf(focused) : -1;
    bodyBox.replaceChildren(el("div", {}, body));
    $("dialog-actions").replaceChildren(
      ...actions.map((action) =>
        button(action.label, action.style || "secondary", () => choose(action)),
      ),
    );
    dialogDefault = actions.find((action) => action.default) || null;
    if (dialogBox.open && (focusIndex >= 0 || !dialogBox.contains(document.activeElement))) {
      // The same control again when the body kept its shape (a refreshed run list), else
      // the dialog's usual first focus.
      const after = [...bodyBox.querySelectorAll("button, input, textarea, [tabindex]")];
      const target = focusIndex >= 0 && after.length === before.length ? after[focusIndex] : null;
      if (target) target.focus();
      else focusInDialog();
    }
  }

  /// Opens the modal dialog; resolves with the pressed button's value, or "" when the user
  /// closes it otherwise (Escape).
  function dialog(title, body, actions) {
    $("dialog-title").textContent = title;
    setDialog(body, actions);
    return new Promise((resolve) => {
      let result = "";
      const onClose = () => {
        dialogBox.removeEventListener("close", onClose);
        dialogClose = null;
        dialogDefault = null;
        resolve(result);
      };
      dialogClose = (value) => {
        result = value;
        dialogBox.close();
      };
      dialogBox.addEventListener("close", onClose);
      dialogBox.showModal();
      focusInDialog();
    });
  }

  // Enter runs the default action wherever the focus is in the dialog, except on a control
  // whose own Enter does something else (a button presses itself, a link opens, a
  // multi-line field breaks the line), and not while an action runs.
  dialogBox.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || event.isComposing) return;
    if (event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return;
    const ownEnter = event.target.closest("button, a[href], textarea, select");
    if (!dialogDefault || state.busy || ownEnter) return;
    event.preventDefault();
    choose(dialogDefault);
  });

  // ---- setup card -------------------------------------------------------------------------
  const setupReady = "Alles bereit. Du kannst Projekte erstellen und veröffentlichen.";
  const setupTodo =
    "Einmalig nötig: Bitte die markierten Punkte von oben nach unten erledigen und danach „Erneut prüfen“ klicken.";

  function renderTools() {
    const list = $("tools");
    if (!state.tools) {
      list.replaceChildren(el("li", { class: "muted" }, "Wird geprüft …"));
      return;
    }
    list.replaceChildren(
      ...state.tools.tools.map((tool) =>
        el(
          "li",
          { class: "tool " + (tool.ok ? "ok" : "missing") },
          el(
            "span",
            { class: "tool-icon", role: "img", "aria-label": tool.ok ? "bereit" : "fehlt" },
            tool.ok ? "✓" : "!",
          ),
          el(
            "div",
            { class: "tool-text" },
            el("strong", {}, tool.label),
            el("span", { class: "tool-detail" }, tool.detail),
          ),
          tool.action === "install"
            ? button("Installieren", "secondary", () => install(tool.key), {
                "aria-label": `${tool.label} installieren`,
              })
            : null,
          tool.action === "login" ? button("Bei GitHub anmelden", "primary", githubLogin) : null,
        ),
      ),
    );
    $("setup-summary").textContent = state.tools.ready ? setupReady : setupTodo;
  }

  async function loadTools() {
    state.tools = null;
    renderTools();
    try {
      state.tools = await api("tools");
    } catch (err) {
      state.tools = { tools: [], ready: false };
      toast(err.message, "error");
    }
    if (!state.tools || !Array.isArray(state.tools.tools))
      state.tools = { tools: [], ready: false };
    renderTools();
  }

  async function install(key) {
    const text = await busy("Installation wird gestartet …", () => api("install", { tool: key }));
    if (text) toast(text, "success");
  }

  async function githubLogin() {
    const text = await busy("GitHub-Anmeldung wird gestartet …", () => api("github-login", {}));
    if (text) {
      toast(
        text +
          " Im Fenster: „Y“ bestätigen, den Code im Browser eingeben und danach „Erneut prüfen“ klicken.",
        "success",
      );
    }
  }

  // ---- template and version -----------------------------------------------------------------
  const germanDate = (time) =>
    new Date(time).toLocaleDateString("de-DE", {
      day: "2-digit",
      month: "2-digit",
      year: "numeric",
    });
  const germanDateTime = (time) =>
    new Date(time).toLocaleString("de-DE", {
      day: "2-digit",
      month: "2-digit",
      year: "numeric",
      hour: "2-digit",
      minute: "2-digit",
    });

  async function loadTemplate() {
    const line = $("template-info");
    try {
      const template = await api("template");
      state.template = template;
      if (template.domain) state.domain = template.domain;
      line.className = "hint";
      line.textContent = `Neueste Vorlage: Version ${template.version} (veröffentlicht am ${germanDate(
        template.published,
      )}). Sie wird beim Erstellen frisch geladen und geprüft.`;
      $("version").textContent = "Version " + template.app_version;
      if (template.app_update) {
        $("update-text").textContent =
          `Eine neue Version des Baulotsen ist verfügbar (${template.app_update}).`;
        $("update-now").hidden = false;
        $("update").hidden = false;
      }
    } catch (err) {
      state.template = null;
      line.className = "hint error";
      line.textContent = err.message;
    }
    updateCreateForm();
  }

  // ---- project list -----------------------------------------------------------------------
  /// The project list's answer, or the error that asking for it gave.
  async function fetchProjects() {
    try {
      return { answer: await api("projects") };
    } catch (error) {
      return { error };
    }
  }

  function showProjects({ answer, error }) {
    if (answer) {
      state.projects = Array.isArray(answer.projects) ? answer.projects : [];
      if (!state.parent) state.parent = answer.default_parent || "";
      if (answer.domain) state.domain = answer.domain;
    } else {
      toast(error.message, "error");
    }
    renderProjects();
    updateCreateForm();
  }

  async function loadProjects() {
    showProjects(await fetchProjects());
  }

  /// The template line and the project list, asked for at once. The list's website addresses
  /// use the operator's domain, which on the first load after the program starts arrives with
  /// the template answer; a list made before then is asked for again.
  async function loadTemplateAndProjects() {
    const projects = fetchProjects();
    await loadTemplate();
    let list = await projects;
    if (list.answer && state.template && list.answer.domain !== state.template.domain) {
      list = await fetchProjects();
    }
    showProjects(list);
  }

  function badge(text, kind) {
    return el("span", { class: "badge " + kind }, text);
  }

  function projectCard(project, index) {
    const headingId = "project-" + index;
    const head = el(
      "div",
      { class: "project-head" },
      el(
        "div",
        { class: "project-title" },
        el("h3", { id: headingId }, project.name),
        el("p", { class: "path" }, project.path),
      ),
      button("Aus Liste entfernen", "quiet remove", () => removeProject(project)),
    );
    if (project.problem) {
      return el(
        "article",
        { class: "project", "aria-labelledby": headingId },
        head,
        el("p", { class: "problem" }, project.problem),
      );
    }
    const published = Boolean(project.repo_url);
    const changes = project.changes || 0;
    const badges = [
      published ? badge("Auf GitHub", "good") : badge("Noch nicht veröffentlicht", "warning"),
    ];
    if (published) {
      badges.push(
        changes !== 0
          ? badge(
              `${changes} ${changes === 1 ? "Änderung" : "Änderungen"} nicht hochgeladen`,
              "warning",
            )
          : badge("Alles hochgeladen", "good"),
      );
    }
    if (project.template_version)
      badges.push(badge("Vorlage " + project.template_version, "neutral"));

    const develop = [
      button("In VS Code öffnen", "primary", () => open(project, "vscode")),
      button("Vorschau starten", "secondary", () => runTask(project, "preview")),
      button("Prüfen & bauen", "secondary", () => runTask(project, "test")),
      button("Ordner öffnen", "quiet", () => open(project, "folder")),
    ];
    const publishing = published
      ? [
          button("Änderungen hochladen", changes !== 0 ? "primary" : "secondary", () =>
            upload(project),
          ),
          button("Build-Status", "secondary", () => builds(project)),
          button("Freigabe anfragen", "secondary", () => requestRelease(project)),
          button("Auf GitHub ansehen", "quiet", () => open(project, "github")),
          button("Website öffnen", "quiet", () => open(project, "website")),
        ]
      : [button("Auf GitHub veröffentlichen", "primary", () => publish(project))];
    return el(
      "article",
      { class: "project", "aria-labelledby": headingId },
      head,
      el("div", { class: "badges" }, badges),
      el(
        "div",
        { class: "actions" },
        el(
          "div",
          { class: "group" },
          el("span", { class: "group-label" }, "Entwickeln"),
          el("div", { class: "buttons" }, develop),
        ),
        el(
          "div",
          { class: "group" },
          el("span", { class: "group-label" }, "Veröffentlichen"),
          el("div", { class: "buttons" }, publishing),
        ),
      ),
    );
  }

  function renderProjects() {
    const list = $("projects");
    if (state.projects.length === 0) {
      list.replaceChildren(
        el("p", { class: "empty" }, "Noch keine Projekte. Erstelle oben dein erstes Projekt."),
      );
      return;
    }
    list.replaceChildren(...state.projects.map(projectCard));
  }

  // ---- new-project card -------------------------------------------------------------------
  const nameField = $("name");

  function normalizeName(text) {
    return text
      .toLowerCase()
      .replace(/ä/g, "ae")
      .replace(/ö/g, "oe")
      .replace(/ü/g, "ue")
      .replace(/ß/g, "ss")
      .replace(/[\s_.]+/g, "-")
      .replace(/[^a-z0-9-]/g, "")
      .replace(/-+/g, "-")
      .slice(0, 40);
  }

  function nameProblem(name) {
    if (name === "") return "Bitte einen Projektnamen eingeben.";
    if (!/^[a-z]/.test(name)) return "Der Name muss mit einem Buchstaben beginnen.";
    if (name.length < 3) return "Bitte mindestens 3 Zeichen verwenden.";
    if (name.endsWith("-")) return "Der Name darf nicht mit einem Bindestrich enden.";
    if (reservedNames.has(name) || /^(com|lpt)[1-9]$/.test(name)) {
      return "Dieser Name ist reserviert. Bitte einen anderen wählen.";
    }
    if (state.projects.some((project) => project.name === name)) {
      return "Ein Projekt mit diesem Namen gibt es bereits in deiner Liste.";
    }
    return "";
  }

  function updateCreateForm() {
    const name = nameField.value;
    const hint = $("name-hint");
    const problem = name === "" ? "" : nameProblem(name);
    if (name === "") {
      hint.className = "hint";
      hint.textContent =
        "Kleinbuchstaben, Zahlen und Bindestriche. Der Name wird später Teil der Webadresse.";
      nameField.removeAttribute("aria-invalid");
      nameField.classList.remove("invalid", "valid");
    } else if (problem) {
      hint.className = "hint error";
      hint.textContent = problem;
      nameField.setAttribute("aria-invalid", "true");
      nameField.classList.add("invalid");
      nameField.classList.remove("valid");
    } else {
      hint.className = "hint good";
      hint.textContent = `Spätere Webadresse: https://${name}.${state.domain}`;
      nameField.setAttribute("aria-invalid", "false");
      nameField.classList.add("valid");
      nameField.classList.remove("invalid");
    }
    $("parent").textContent = state.parent || "Wird ermittelt …";
    $("create").disabled = !(name !== "" && !problem && state.template && state.parent);
  }

  nameField.addEventListener("input", () => {
    const normal = normalizeName(nameField.value);
    if (normal !== nameField.value) nameField.value = normal;
    updateCreateForm();
  });
  nameField.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !$("create").disabled) {
      event.preventDefault();
      $("create").click();
    }
  });

  $("pick").addEventListener("click", async () => {
    const picked = await busy("Ordnerauswahl ist geöffnet …", () =>
      api("pick-folder", { path: state.parent }),
    );
    if (picked && picked.path) {
      state.parent = picked.path;
      updateCreateForm();
    }
  });

  $("create").addEventListener("click", async () => {
    if (state.busy) return;
    const created = await busy("Neueste Vorlage wird geladen und geprüft …", () =>
      api("create", { parent: state.parent, name: nameField.value }),
    );
    if (!created) return;
    nameField.value = "";
    updateCreateForm();
    const reloaded = loadProjects();
    const vscode = state.tools && state.tools.tools.find((tool) => tool.key === "vscode");
    if (vscode && vscode.ok) {
      try {
        await api("open", { path: created.path, target: "vscode", url: "" });
        toast(`Projekt „${created.name}“ wurde erstellt. VS Code wird geöffnet …`, "success");
      } catch (err) {
        toast(
          `Projekt „${created.name}“ wurde erstellt, aber VS Code konnte nicht geöffnet werden: ${err.message}`,
          "warn",
        );
      }
    } else {
      toast(
        `Projekt „${created.name}“ wurde erstellt. Bitte noch Visual Studio Code in Schritt 1 installieren.`,
        "warn",
      );
    }
    await reloaded;
  });

  $("add-existing").addEventListener("click", async () => {
    if (state.busy) return;
    const added = await busy("Ordnerauswahl ist geöffnet …", () => api("add-existing", {}));
    if (added) toast(`„${added.name}“ wurde hinzugefügt.`, "success");
    await loadProjects();
  });

  // ---- project card actions -----------------------------------------------------------------
  async function open(project, target, url = "") {
    const text = await busy("Wird geöffnet …", () =>
      api("open", { path: project.path, target, url }),
    );
    if (text) toast(text, "success");
  }

  async function runTask(project, task) {
    const text = await busy("Wird gestartet …", () => api("run", { path: project.path, task }));
    if (text) toast(text, "success");
  }

  async function removeProject(project) {
    if (state.busy) return;
    const choice = await dialog(
      "Aus der Liste entfernen?",
      el(
        "p",
        {},
        `„${project.name}“ wird nur aus dieser Liste entfernt. Der Ordner und alle Dateien bleiben erhalten.`,
      ),
      [
        { label: "Abbrechen", value: "" },
        { label: "Aus Liste entfernen", value: "remove", style: "primary" },
      ],
    );
    if (choice !== "remove" || state.busy) return;
    const text = await busy("Wird entfernt …", () => api("remove", { path: project.path }));
    if (text) toast(text, "success");
    await loadProjects();
  }

  // ---- changed files, publishing and uploading ------------------------------------------------
  const keyReason = "enthält einen Zugangsschlüssel";
  const keyNotice =
    "Diese Datei enthält einen Zugangsschlüssel. Bitte den Schlüssel aus der Datei entfernen und in die Datei .env des Projekts eintragen – .env wird nie hochgeladen.";

  /// A file blocked for what it holds, not for its name: it is code the project needs, so
  /// it must not go into .gitignore; its key belongs in the project's .env file.
  const holdsKey = (file) => typeof file.blocked === "string" && file.blocked.startsWith(keyReason);

  /// A list of files with their status, blocked ones with their reason; with `ignore`,
  /// blocked new files that hold no key get a button that excludes them through .gitignore.
  function fileList(files, ignore, label = "Geänderte Dateien") {
    if (files.length === 0) return notice("Keine geänderten Dateien.");
    const rows = files.slice(0, maxListedFiles).map((file) =>
      el(
        "li",
        { class: file.blocked ? "file blocked" : "file" },
        el("span", { class: "file-status" }, file.status),
        el("span", { class: "file-path" }, file.path, file.blocked ? " – " + file.blocked : null),
        ignore && file.blocked && file.status === "neu" && !holdsKey(file)
          ? button("In .gitignore aufnehmen", "quiet small", () => ignore(file), {
              "aria-label": `${file.path} in .gitignore aufnehmen`,
            })
          : null,
      ),
    );
    if (files.length > maxListedFiles) {
      rows.push(el("li", { class: "file more" }, `… und ${files.length - maxListedFiles} weitere`));
    }
    return el(
      "div",
      { class: "file-box", tabindex: "0", role: "region", "aria-label": label },
      el("ul", { class: "file-list" }, rows),
    );
  }

  /// The record that "changes", "ignore" and "uncommit" answer: the changed files and the
  /// blocked files in local commits that never reached GitHub (the server leaves that list
  /// out when it is empty). Null for an answer that is no such record.
  function changeRecord(answer) {
    if (!answer || !Array.isArray(answer.files)) return null;
    const commits = Array.isArray(answer.blocked_in_commits) ? answer.blocked_in_commits : [];
    return { files: answer.files, commits };
  }

  async function loadChanges(project) {
    return changeRecord(
      await busy("Dateien werden geprüft …", () => api("changes", { path: project.path })),
    );
  }

  const isBlocked = (record) =>
    record.commits.length > 0 || record.files.some((file) => Boolean(file.blocked));

  /// What the review before publishing or uploading shows of the files that would leave the
  /// machine: the changed files, the blocked files in local commits with „Commits
  /// zurücknehmen“, and the notices for blocked files (`blockedText` for those the user may
  /// remove or exclude). Excluding a file and taking back the commits hand the new record
  /// to `update`.
  function changeView(project, record, blockedText, update) {
    const change = (text, route, body) => async () => {
      const next = changeRecord(await busy(text, () => api(route, body)));
      if (next) update(next);
    };
    const ignore = (file) =>
      change("Wird in .gitignore aufgenommen …", "ignore", {
        path: project.path,
        file: file.path,
      })();
    const uncommit = change("Commits werden zurückgenommen …", "uncommit", { path: project.path });
    const committed = record.commits.map((file) => ({
      status: "im Commit",
      path: file.path,
      blocked: file.blocked,
    }));
    return [
      fileList(record.files, ignore),
      committed.length > 0
        ? el(
            "section",
            { class: "commits", "aria-labelledby": "commits-title" },
            el(
              "h3",
              { id: "commits-title" },
              "Diese Dateien stecken in Commits, die noch nicht auf GitHub sind:",
            ),
            fileList(committed, null, "Dateien in Commits"),
            el(
              "p",
              { id: "commits-hint", class: "muted" },
              "Mit „Commits zurücknehmen“ kommen sie zurück in die Änderungsliste; die Dateien bleiben erhalten.",
            ),
            el(
              "div",
              { class: "buttons" },
              button("Commits zurücknehmen", "quiet", uncommit, {
                "aria-describedby": "commits-hint",
              }),
            ),
          )
        : null,
      record.files.some((file) => file.blocked && !holdsKey(file))
        ? notice(blockedText, "error")
        : null,
      [...record.files, ...committed].some(holdsKey) ? notice(keyNotice, "error") : null,
    ];
  }

  /// The two ways files leave the machine. Both show the same review of the changed files;
  /// uploading also asks what changed (`describe`) and sends that text along.
  const publishReview = {
    title: (project) => `„${project.name}“ auf GitHub veröffentlichen`,
    intro: () => [
      el(
        "p",
        {},
        "Das Projekt wird als privates Repository in deinem GitHub-Konto angelegt. Danach baut GitHub die App automatisch.",
      ),
      notice(
        "Bitte die Liste kurz prüfen: Keine Passwörter, Zugangsdaten oder privaten Dateien hochladen. Die App wird dadurch noch nicht live geschaltet.",
      ),
    ],
    blockedText:
      "Rot markierte Dateien sind gesperrt. Bitte entfernen oder in .gitignore aufnehmen und erneut versuchen.",
    confirm: "Privat veröffentlichen",
    describe: false,
    working: "Wird auf GitHub veröffentlicht … Das kann eine Minute dauern.",
    send: (project) => api("publish", { path: project.path }),
    done: (result) => {
      toast(result.message, "success");
      if (result.warning) setTimeout(() => toast(result.warning, "warn"), 8500);
    },
  };

  const uploadReview = {
    title: (project) => `Änderungen von „${project.name}“ hochladen`,
    intro: (files) =>
      el(
        "p",
        {},
        files.length > 0
          ? "Diese Änderungen werden zu GitHub hochgeladen. Danach startet automatisch ein neuer Build."
          : "Es gibt keine neuen Dateien. Der aktuelle Stand wird nur mit GitHub abgeglichen.",
      ),
    blockedText:
      "Rot markierte Dateien sind gesperrt. Bitte entfernen oder in .gitignore aufnehmen.",
    confirm: "Jetzt hochladen",
    describe: true,
    working: "Wird hochgeladen …",
    send: (project, message) => api("upload", { path: project.path, message }),
    done: (result) => toast(result.message, "success"),
  };

  /// Shows the files that would leave the machine for review and, when the user confirms,
  /// publishes or uploads (`kind`). While anything is blocked the dialog only informs: its
  /// one button closes it.
  async function reviewChanges(project, kind) {
    if (state.busy) return;
    let record = await loadChanges(project);
    if (!record) return;
    let changed = false;
    // One field for the dialog's lifetime, so that the text survives a refreshed list.
    const message = kind.describe
      ? el("input", {
          id: "commit-message",
          type: "text",
          maxlength: "200",
          autocomplete: "off",
          class: "text-field",
        })
      : null;
    if (message) message.value = "Aktualisierung";
    const view = () => {
      const blocked = isBlocked(record);
      const describing = message && record.files.length > 0 && !blocked;
      return [
        [
          kind.intro(record.files),
          changeView(project, record, kind.blockedText, update),
          describing
            ? el(
                "div",
                { class: "field" },
                el("label", { for: "commit-message" }, "Was hast du geändert?"),
                message,
              )
            : null,
        ],
        blocked
          ? [{ label: "Schließen", value: "", style: "primary" }]
          : [
              { label: "Abbrechen", value: "" },
              { label: kind.confirm, value: "confirm", style: "primary", default: true },
            ],
      ];
    };
    const update = (next) => {
      record = next;
      changed = true;
      setDialog(...view());
    };
    const choice = await dialog(kind.title(project), ...view());
    if (choice !== "confirm" || state.busy) {
      // An excluded file or commits taken back change the count on the project's card.
      if (changed) await loadProjects();
      return;
    }
    const result = await busy(kind.working, () => kind.send(project, message?.value));
    if (result) kind.done(result);
    await loadProjects();
  }

  const publish = (project) => reviewChanges(project, publishReview);
  const upload = (project) => reviewChanges(project, uploadReview);

  // ---- build status -------------------------------------------------------------------------
  function runState(run) {
    if (run.status !== "completed") return { kind: "running", label: "läuft …" };
    if (run.conclusion === "success") return { kind: "success", label: "✓ erfolgreich" };
    if (run.conclusion === "cancelled") return { kind: "plain", label: "abgebrochen" };
    return { kind: "failure", label: "✗ fehlgeschlagen" };
  }

  /// The run list; a failed run also gets „Warum?“, which calls `why` with the run.
  function buildRows(project, answer, why) {
    const runs = Array.isArray(answer.runs) ? answer.runs : [];
    if (runs.length === 0) {
      return notice(
        "Noch keine Builds. Nach dem Veröffentlichen oder Hochladen startet GitHub automatisch einen Build.",
      );
    }
    return [
      el(
        "p",
        { class: "muted" },
        "Ein Build prüft und baut die hochgeladene Version. Ein erfolgreicher Build ist noch keine Live-Schaltung.",
      ),
      el(
        "ul",
        { class: "runs" },
        runs.map((run) => {
          const stateOf = runState(run);
          const current = Boolean(answer.head) && run.headSha === answer.head;
          return el(
            "li",
            { class: "run" },
            el("span", { class: "run-state " + stateOf.kind }, stateOf.label),
            el(
              "div",
              { class: "run-text" },
              el("strong", {}, run.displayTitle || "Build"),
              el(
                "span",
                { class: "run-time" },
                germanDateTime(run.createdAt),
                current ? " · aktueller Stand" : null,
              ),
            ),
            stateOf.kind === "failure" ? button("Warum?", "quiet", () => why(run)) : null,
            button("Öffnen", "quiet", () => open(project, "run", run.url)),
          );
        }),
      ),
    ];
  }

  async function builds(project) {
    if (state.busy) return;
    let answer = await busy("Build-Status wird geladen …", () =>
      api("builds", { path: project.path }),
    );
    if (!answer) return;
    const actions = [
      { label: "Alle auf GitHub ansehen", value: "actions" },
      { label: "Schließen", value: "", style: "primary" },
    ];
    // „Warum?“ loads the failed steps while the list stays open; the list then gives way to
    // them.
    const why = async (run) => {
      const log = await busy("Fehlermeldungen werden geladen …", () =>
        api("build-log", { path: project.path, run: run.databaseId }),
      );
      if (log && showing && dialogClose) dialogClose({ run, log });
    };
    // While a shown run is still running, the dialog asks again every 10 seconds.
    let showing = true;
    let timer = 0;
    const running = () => (answer.runs || []).some((run) => run.status !== "completed");
    const follow = () => {
      clearTimeout(timer);
      if (showing && running()) timer = setTimeout(refresh, buildRefreshMs);
    };
    const refresh = async () => {
      try {
        const next = await api("builds", { path: project.path });
        if (!showing) return;
        answer = next;
        setDialog(buildRows(project, answer, why), actions);
      } catch {
        // A failed refresh keeps what is shown; the next one may succeed.
      }
      follow();
    };
    const shown = dialog(`Build-Status: ${project.name}`, buildRows(project, answer, why), actions);
    follow();
    const choice = await shown;
    showing = false;
    clearTimeout(timer);
    if (choice === "actions") await open(project, "actions");
    else if (choice && choice.log) await buildFailure(project, choice.run, choice.log);
  }

  /// Why a run failed: the advice, then each failed step with its last log lines.
  async function buildFailure(project, run, log) {
    const steps = Array.isArray(log.failed) ? log.failed : [];
    const body = [
      el(
        "p",
        { class: "muted" },
        run.displayTitle || "Build",
        " · ",
        germanDateTime(run.createdAt),
      ),
      notice(log.advice, steps.length > 0 ? "warn" : "info"),
      steps.map((step) =>
        el(
          "div",
          { class: "failed-step" },
          el("h3", {}, el("span", { class: "failed-job" }, step.job, " › "), step.step),
          el(
            "pre",
            {
              class: "log-lines",
              tabindex: "0",
              role: "region",
              "aria-label": `Meldungen von „${step.step}“`,
            },
            (Array.isArray(step.lines) ? step.lines : []).join("\n"),
          ),
        ),
      ),
    ];
    const shown = dialog("Build fehlgeschlagen", body, [
      { label: "Auf GitHub öffnen", value: "run", stay: () => open(project, "run", run.url) },
      { label: "Schließen", value: "", style: "primary" },
    ]);
    // The error is usually at the end: each block starts scrolled to its last line.
    for (const box of $("dialog-body").querySelectorAll(".log-lines"))
      box.scrollTop = box.scrollHeight;
    await shown;
  }

  // ---- release request ------------------------------------------------------------------------

  /// Puts `text` on the clipboard; where that fails, copies the selection of `area` with
  /// the document's copy command. True when one of them worked.
  async function copyText(text, area) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch {
      area.focus();
      area.select();
      try {
        return document.execCommand("copy");
      } catch {
        return false;
      }
    }
  }

  async function requestRelease(project) {
    if (state.busy) return;
    const request = await busy("Erfolgreicher Build wird gesucht …", () =>
      api("release-request", { path: project.path, mail: false }),
    );
    if (!request) return;
    const area = el("textarea", {
      id: "release-text",
      class: "release-text",
      readonly: true,
      rows: "12",
      "aria-label": "Text der Freigabeanfrage",
    });
    area.value = request.text;
    const copy = async () => {
      if (await copyText(request.text, area)) {
        toast(
          "Text kopiert. Jetzt einfach in eine E-Mail oder Nachricht an deinen Betreiber einfügen.",
          "success",
        );
      } else {
        toast(
          "Der Text konnte nicht kopiert werden. Bitte markieren und mit Strg+C kopieren.",
          "error",
        );
      }
    };
    const actions = [
      { label: "Schließen", value: "" },
      {
        label: "Text kopieren",
        value: "copy",
        style: request.can_mail ? "secondary" : "primary",
        stay: copy,
      },
    ];
    if (request.can_mail)
      actions.push({ label: "Per E-Mail senden", value: "mail", style: "primary" });
    const choice = await dialog(
      "Freigabe anfragen",
      [
        el("p", {}, "Dein Betreiber prüft diese Version und schaltet sie danach live."),
        request.warning ? notice(request.warning, "warn") : null,
        area,
      ],
      actions,
    );
    if (choice !== "mail" || state.busy) return;
    const mailed = await busy("E-Mail wird vorbereitet …", () =>
      api("release-request", { path: project.path, mail: true }),
    );
    if (mailed)
      toast("Dein E-Mail-Programm wurde geöffnet. Bitte die Nachricht absenden.", "success");
  }

  // ---- start ----------------------------------------------------------------------------------
  document.addEventListener("contextmenu", (event) => event.preventDefault());
  $("refresh-tools").addEventListener("click", loadTools);
  $("update-button").addEventListener("click", () =>
    busy("Download-Seite wird geöffnet …", () => api("open-download", {})),
  );
  $("update-now").addEventListener("click", async () => {
    const notice = await busy("Neue Version wird geladen …", () => api("update", {}));
    if (!notice) return;
    // The app window has no toolbar; it closes itself once the new program's window is up.
    // In a browser the new program opens in a new tab, and this one stays behind.
    if (!window.toolbar.visible) {
      toast(notice, "success");
      setTimeout(() => window.close(), 3000);
    } else {
      toast(notice + " Die neue Version öffnet sich in einem neuen Tab.", "success");
    }
  });

  updateCreateForm();
  loadTools();
  loadTemplateAndProjects();

  setInterval(() => api("ping").catch(() => {}), 20000);

  let lastFocusRefresh = Date.now();
  window.addEventListener("focus", () => {
    if (state.busy || Date.now() - lastFocusRefresh <= 5000) return;
    lastFocusRefresh = Date.now();
    loadProjects();
  });
})();
