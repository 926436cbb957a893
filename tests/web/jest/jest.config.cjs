// Jest in its default CommonJS mode, in a jsdom window, as a web project's
// tests would use the package: `require("linkconv")` finds the packed package
// that `make test-web` unpacks into build/web/consumer/node_modules.
const path = require("node:path");

const root = path.resolve(__dirname, "../../..");

module.exports = {
  rootDir: root,
  roots: ["<rootDir>/tests/web/jest"],
  testMatch: ["**/*.test.cjs"],
  testEnvironment: "jsdom",
  modulePaths: ["<rootDir>/build/web/consumer/node_modules"],
  cacheDirectory: "<rootDir>/build/web/jest-cache",
  watchman: false,
};
