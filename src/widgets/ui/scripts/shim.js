// Runs in the page's world of a widget page's main frame, before the SDK:
// window.webkit.messageHandlers.vorn.postMessage, which copies the body and
// hands it to the relay, and the receivers that parse each state (and each
// batch of the relay's own replies) the relay hands over, once, and pass it
// to Vorn._update (Vorn._reply); nothing of the channel is visible by name.
//
// Called with the widget scripts' configuration.
(function (config) {
var stringify = JSON.stringify, parse = JSON.parse, text = String;
var dispatch = EventTarget.prototype.dispatchEvent;
var Message = CustomEvent;
var root = document;
function copy(body) {
    if (body === undefined) return null;
    try { return parse(stringify(body)); } catch (e) { return null; }
}
var vorn = Object.freeze({
    postMessage: function (body) {
        dispatch.call(root, new Message(config.messageEvent, { detail: stringify(copy(body)) }));
    }
});
Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ vorn: vorn }) }),
    writable: false, configurable: false, enumerable: false
});
// The same call an evaluated "Vorn._update(...)" makes: Vorn looked up in
// the page's globals at the time, its errors left with the page.
EventTarget.prototype.addEventListener.call(root, config.stateEvent, function (event) {
    var state;
    try { state = parse(text(event.detail)); } catch (e) { return; }
    try { Vorn._update(state); } catch (e) {}
});
// Answers the relay gives itself, one Vorn._reply each, as the host's are.
EventTarget.prototype.addEventListener.call(root, config.repliesEvent, function (event) {
    var replies;
    try { replies = parse(text(event.detail)); } catch (e) { return; }
    if (!Array.isArray(replies)) return;
    for (var i = 0; i < replies.length; i++) {
        try { Vorn._reply(replies[i]); } catch (e) {}
    }
});
})
