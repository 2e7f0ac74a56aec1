import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The host embeds everything under dist/ at build time; the page may only run scripts that the embedded
// asset table hashes, so the build emits plain module files and no inline scripts of its own.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    manifest: "manifest.json",
    modulePreload: { polyfill: false },
    target: "es2022",
  },
  server: { port: 5173, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
