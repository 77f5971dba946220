// A stand-in page script: asks the native side whether a user exists and shows the answer.
const bridge = window.__DORVANE_CONFIG__ ? window.__DORVANE_CONFIG__.bridge : "none";
async function call(cmd, args) {
  const text = JSON.stringify({ cmd, args });
  const answer = bridge === "webkit"
    ? await window.webkit.messageHandlers.dorvane.postMessage(text)
    : await (await fetch("/__dorvane/call", { method: "POST", headers: { "Content-Type": "application/json", "X-Dorvane-Bridge": "1" }, body: text })).text();
  const reply = JSON.parse(answer);
  if (!reply.ok) throw reply.error;
  return reply.value;
}
window.dorvaneCall = call;
call("check_has_user", {}).then((v) => { document.getElementById("root").textContent = "has user: " + v; document.body.dataset.ready = "1"; },
  (e) => { document.getElementById("root").textContent = "failed: " + e; document.body.dataset.ready = "1"; });
