// Copies the site into dist/, the folder the container serves.
const fs = require("node:fs");
const path = require("node:path");

const dist = path.join(__dirname, "dist");
fs.rmSync(dist, { recursive: true, force: true });
fs.cpSync(path.join(__dirname, "public"), dist, { recursive: true });
console.log("Build fertig: dist/");
