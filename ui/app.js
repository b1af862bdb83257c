"use strict";
// Keeps the program alive while the page is open and shows that the connection works.
(function () {
  const token = new URLSearchParams(location.search).get("token") || "";
  const status = document.getElementById("status");
  document.addEventListener("contextmenu", (event) => event.preventDefault());
  async function ping() {
    try {
      const answer = await fetch("/api/ping", { headers: { "X-Baulotse-Token": token } });
      const body = await answer.json();
      status.textContent = body.data === "ok" ? "Verbunden." : body.error;
    } catch (err) {
      status.textContent = "Keine Verbindung zum Baulotsen.";
    }
  }
  ping();
  setInterval(ping, 20000);
})();
