import { defineConfig } from "vite";

// "npm run dev" serves the site on http://127.0.0.1:5173/ and reloads the browser whenever a
// file changes. Baulotse opens exactly this address, so the port must not move elsewhere.
export default defineConfig({
  server: {
    host: "127.0.0.1",
    port: 5173,
    strictPort: true,
  },
  preview: {
    host: "127.0.0.1",
    port: 4173,
  },
});
