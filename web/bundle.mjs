// How the module's text is put inside another script: shared by the page's
// build and the extension's, so that both carry the module as it is.

// The ES module's text without its export keywords, and the names it
// exports.
export function withoutExports(text, file = "web/linkconv.js") {
  const names = [];
  const body = text.replace(/^export ((?:async )?function\*?|const|let|class) (\w+)/gm, (_, kind, name) => {
    names.push(name);
    return `${kind} ${name}`;
  });
  if (/^export\b/m.test(body)) throw new Error(`${file}: an export the build cannot carry`);
  return { body, names };
}

// A page's script: the module inside a function of its own, so that the
// page's code sees its exports and nothing else.
export function pageScript(moduleText, page) {
  const { body, names } = withoutExports(moduleText);
  const exported = names.join(", ");
  return `const { ${exported} } = await (async () => {\n${body}\nreturn { ${exported} };\n})();\n\n${page}`;
}

// An ES module and the modules it imports from its own folder, as one
// script: each imported module runs once, in dependency order, inside a
// function of its own, and hands on only what it exports. The entry's own
// imports become plain names of the script. `read(file)` gives a module's
// text by its file name.
export function bundleImports(entryText, read) {
  const ImportLine = /^import \{([^}]*)\} from "\.\/([\w.]+\.js)";\n/gm;
  const modules = new Map();
  const started = new Set();
  const namesOf = (list) => list.split(",").map((name) => name.trim().replace(/\s+as\s+/, ": ")).filter(Boolean);
  const bindings = (text) =>
    [...text.matchAll(ImportLine)].map(([, names, file]) => `const { ${namesOf(names).join(", ")} } = ${variable(file)};\n`).join("");
  const variable = (file) => `module_${file.replace(/\W/g, "_")}`;
  function add(file) {
    if (started.has(file)) return;
    started.add(file);
    const text = read(file);
    for (const [, , imported] of text.matchAll(ImportLine)) add(imported);
    const { body, names } = withoutExports(text.replace(ImportLine, ""), file);
    modules.set(file, `const ${variable(file)} = (() => {\n${bindings(text)}${body}\nreturn { ${names.join(", ")} };\n})();\n`);
  }
  for (const [, , imported] of entryText.matchAll(ImportLine)) add(imported);
  const script = `${[...modules.values()].join("\n")}\n${bindings(entryText)}${entryText.replace(ImportLine, "")}`;
  if (/^import\b/m.test(script)) throw new Error(`an import the build cannot carry: ${/^import\b.*$/m.exec(script)[0]}`);
  return script;
}
