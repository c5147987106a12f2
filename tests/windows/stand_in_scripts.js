// The stand-in web view's script engine: the documents of the stand-in's model,
// each a JavaScript context with a model of window.chrome.webview, run by Node.js on
// the build host. The stand-in under Wine reaches it over loopback.
//
//   node stand_in_scripts.js <port file>   listens on 127.0.0.1, writes its port
//
// One connection is one web view. The stand-in sends one JSON array a line:
//   ["add", script]        a script for the start of every later document
//   ["load", uri]          a new top document; the added scripts run in it
//   ["frame", uri]         a frame in the top document; the added scripts run in it
//   ["run", script]        runs in the top document       -> result <json> | error <text>
//   ["runframe", script]   runs in the last frame         -> result <json> | error <text>
//   ["post", json]         a host message to the top document's "message" listeners
// and gets lines of tab-separated JSON strings back, ending with "end":
//   message <source> <json> <text or null>   the document called postMessage
"use strict";
const fs = require("fs");
const net = require("net");
const vm = require("vm");

function send(socket, ...fields) {
  socket.write(fields.map((field) => JSON.stringify(field)).join("\t") + "\n");
}

function makeDocument(socket, uri, parent) {
  const context = vm.createContext({});
  const global = vm.runInContext("globalThis", context);
  const listeners = [];
  global.window = global;
  global.self = global;
  global.top = parent ? parent.global : global;
  global.parent = parent ? parent.global : global;
  global.location = { href: uri };
  global.chrome = {
    webview: {
      postMessage(value) {
        const json = JSON.stringify(value);
        if (json === undefined) throw new TypeError("not a JSON value");
        send(socket, "message", uri, json, typeof value === "string" ? value : null);
      },
      addEventListener(type, listener) {
        if (type === "message") listeners.push(listener);
      },
      removeEventListener(type, listener) {
        const at = listeners.indexOf(listener);
        if (at >= 0) listeners.splice(at, 1);
      },
    },
  };
  return { context, global, listeners, uri };
}

function run(document, script) {
  try {
    const value = vm.runInContext(script, document.context, { timeout: 5000 });
    const json = JSON.stringify(value);
    return ["result", json === undefined ? "null" : json];
  } catch (error) {
    return ["error", String(error && error.message)];
  }
}

function serve(socket) {
  const scripts = [];
  let top = null;
  let frame = null;
  let buffered = "";
  let queue = Promise.resolve();
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  const handle = async (command) => {
    const [verb, text] = command;
    let reply = null;
    if (verb === "add") {
      scripts.push(text);
    } else if (verb === "load" || verb === "frame") {
      const document = makeDocument(socket, text, verb === "frame" ? top : null);
      if (verb === "load") top = document;
      else frame = document;
      for (const script of scripts) run(document, script);
    } else if (verb === "run" || verb === "runframe") {
      const document = verb === "run" ? top : frame;
      reply = document ? run(document, text) : ["error", "no document"];
    } else if (verb === "post" && top) {
      const data = JSON.parse(text);
      for (const listener of top.listeners.slice()) {
        try {
          listener.call(top.global, { data });
        } catch (error) {
          // a listener's fault is the page's
        }
      }
    }
    await settle();  // the page's promise continuations run before the answer
    if (reply) send(socket, ...reply);
    socket.write("end\n");
  };
  socket.setEncoding("utf8");
  socket.on("data", (chunk) => {
    buffered += chunk;
    let newline;
    while ((newline = buffered.indexOf("\n")) >= 0) {
      const line = buffered.slice(0, newline);
      buffered = buffered.slice(newline + 1);
      const command = JSON.parse(line);
      queue = queue.then(() => handle(command));
    }
  });
  socket.on("error", () => {});
}

const server = net.createServer(serve);
server.listen(0, "127.0.0.1", () => {
  fs.writeFileSync(process.argv[2], String(server.address().port));
});
process.on("SIGTERM", () => process.exit(0));
