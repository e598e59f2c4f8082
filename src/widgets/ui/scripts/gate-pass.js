// Has the engine ask this page for its network pass before the page's own
// scripts run: a WebSocket opened first never asks, and goes on the pass once
// the engine knows it. The gate answers this one request itself, refusing it.
(function (config) {
    var request = new XMLHttpRequest();
    request.open('GET', config.url, false);
    try {
        request.send();
    } catch (refused) {
        // Refused as it should be.
    }
})
