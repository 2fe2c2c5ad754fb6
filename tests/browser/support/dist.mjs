// The built front end under test: BRIVEL_DIST_DIR, filled by the build target frontend_dist.
import { existsSync } from "node:fs";
import path from "node:path";

export function distDir() {
  const dir = process.env.BRIVEL_DIST_DIR;
  if (!dir || !existsSync(path.join(dir, "index.html"))) {
    throw new Error(`BRIVEL_DIST_DIR (${dir}) holds no built front end: build the target frontend_dist first`);
  }
  return dir;
}
