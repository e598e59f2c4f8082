// Runs in the channel's isolated world of a widget page's main frame: forwards
// what the page posts to the host's endpoint, in order, once the channel is
// up, within the page's message budget and depth limit (answering a command
// it drops itself); applies the state changes the endpoint sends to the state
// it holds and hands the whole state to the page's world as one JSON text;
// has the page's garbage collected now and then.
// The web channel's client (QWebChannel) runs in the same world before it.
//
// Called with the widget scripts' configuration and collect.js's function.
(function (config, collect) {
var transport = window.qt && window.qt.webChannelTransport;
var endpoint = null;
var waiting = [];
// The page's budget is kept here, before a message leaves the page: past it
// a message costs the application nothing, and a dropped command is
// answered from here, all of one turn's answers in one event.
var second = -1, used = 0, answers = [];
function answer(body, error) {
    if (!body || typeof body !== 'object' || body.type !== 'command' || typeof body.method !== 'string'
        || typeof body.id !== 'number' || !Number.isInteger(body.id)) return;
    if (!answers.length) setTimeout(function () {
        var text = JSON.stringify(answers);
        answers = [];
        document.dispatchEvent(new CustomEvent(config.repliesEvent, { detail: text }));
    }, 0);
    answers.push({ id: body.id, ok: false, error: error });
}
// Deeper than this the channel refuses the message without a word.
function tooDeep(value) {
    var stack = [[value, 1]];
    while (stack.length) {
        var top = stack.pop(), item = top[0], depth = top[1];
        if (!item || typeof item !== 'object') continue;
        if (depth > config.depthLimit) return true;
        for (var key in item) stack.push([item[key], depth + 1]);
    }
    return false;
}
document.addEventListener(config.messageEvent, function (event) {
    var message = null;
    try { message = JSON.parse(String(event.detail)); } catch (e) {}
    var now = Math.floor(performance.now() / 1000);
    if (now !== second) { second = now; used = 0; }
    if (used >= config.messagesPerSecond) { answer(message, config.droppedMessage); return; }
    ++used;
    if (tooDeep(message)) { answer(message, config.tooDeepMessage); return; }
    if (waiting) waiting.push(message);
    else if (endpoint) endpoint.postMessage(message);
});
// The state this document holds: its keys in order and, by key, each
// member's JSON text or, for a member kept in parts, the same again.
// Changes apply only to the state they were made from; anything else makes
// the relay ask for the whole state once.
var held = null, heldNumber = -1, asking = false;
function applyChanges(node, changes) {
    if (!changes || typeof changes !== 'object') return null;
    var keys = changes.keys !== undefined ? changes.keys : node && node.keys;
    if (!Array.isArray(keys)) return null;
    var values = new Map();
    for (var i = 0; i < keys.length; i++) {
        if (typeof keys[i] !== 'string') return null;
        if (node && node.values.has(keys[i])) values.set(keys[i], node.values.get(keys[i]));
    }
    var changed = changes.values || [];
    if (!Array.isArray(changed)) return null;
    for (var j = 0; j < changed.length; j++) {
        var key = changed[j] && changed[j][0], value = changed[j] && changed[j][1];
        if (typeof key !== 'string') return null;
        if (typeof value !== 'string') {
            var before = values.get(key);
            value = applyChanges(before && typeof before === 'object' ? before : null, value);
            if (!value) return null;
        }
        values.set(key, value);
    }
    for (var k = 0; k < keys.length; k++) if (!values.has(keys[k])) return null;
    return { keys: keys, values: values };
}
function stateText(node) {
    var members = [];
    for (var i = 0; i < node.keys.length; i++) {
        var value = node.values.get(node.keys[i]);
        members.push(JSON.stringify(node.keys[i]) + ':' + (typeof value === 'string' ? value : stateText(value)));
    }
    return '{' + members.join(',') + '}';
}
function askAgain() {
    if (asking) return;
    asking = true;
    endpoint.resync();
}
function receiveState(message) {
    if (!message || typeof message !== 'object' || typeof message.number !== 'number'
        || !(message.number > heldNumber)) return;
    var whole = message.base === undefined;
    if (!whole && (message.base !== heldNumber || !held)) { askAgain(); return; }
    var next = applyChanges(whole ? null : held, message.state);
    if (!next) { askAgain(); return; }
    held = next;
    heldNumber = message.number;
    asking = false;
    document.dispatchEvent(new CustomEvent(config.stateEvent, { detail: stateText(next) }));
}
if (transport && typeof QWebChannel === 'function') {
    new QWebChannel(transport, function (channel) {
        endpoint = channel.objects.vorn;
        var queued = waiting;
        waiting = null;
        queued.forEach(function (body) { endpoint.postMessage(body); });
        endpoint.stateChanges.connect(receiveState);
        askAgain();
    });
}
// What each update leaves behind is collected now and then, before the
// engine would get to it on its own.
setInterval(function () { collect(config); }, config.collectionIntervalMs);
})
