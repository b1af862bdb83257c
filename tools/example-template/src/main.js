// Runs in the visitor's browser: loads the styles and fills in the greeting and the year.
import "./style.css";
import { gruss } from "./gruss.js";

const jetzt = new Date();
document.getElementById("gruss").textContent = gruss(jetzt.getHours());
document.getElementById("jahr").textContent = String(jetzt.getFullYear());
