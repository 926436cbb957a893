// The functions that web/linkconv.js gives the WebAssembly module, named here
// so that emscripten's link takes them for imports. The build writes no
// JavaScript glue: these bodies are never used, linkconv.js's are.
mergeInto(LibraryManager.library, {
  lc_host_to_ascii: function () {},
});
