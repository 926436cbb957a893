// How the module's text is put inside another script: shared by the page's
// build and the extension's, so that both carry the module as it is.

// The ES module's text without its export keywords, and the names it
// exports.
export function withoutExports(text) {
  const names = [];
  const body = text.replace(/^export (const|let|function|class) (\w+)/gm, (_, kind, name) => {
    names.push(name);
    return `${kind} ${name}`;
  });
  if (/^export\b/m.test(body)) throw new Error("web/linkconv.js: an export the build cannot carry");
  return { body, names };
}

// A page's script: the module inside a function of its own, so that the
// page's code sees its exports and nothing else.
export function pageScript(moduleText, page) {
  const { body, names } = withoutExports(moduleText);
  const exported = names.join(", ");
  return `const { ${exported} } = await (async () => {\n${body}\nreturn { ${exported} };\n})();\n\n${page}`;
}
