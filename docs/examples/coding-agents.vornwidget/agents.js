// Lists the newest Claude Code and Codex sessions of this computer with their
// project, model and status. The button connects Claude Code's status line,
// which adds its usage limits; the user's own status line keeps running.
(function () {
    "use strict";
    var ui = window.VornUI;
    var list = document.getElementById("sessions");
    var count = document.getElementById("count");
    var message = document.getElementById("message");
    var connect = document.getElementById("connect");
    var PROVIDERS = { claude: "Claude Code", codex: "Codex" };

    function row(session) {
        return ui.h("li", null,
            ui.h("div", { class: "strong ellipsis", text: session.project || "Unknown project" }),
            ui.h("div", { class: "sub status",
                          text: [PROVIDERS[session.provider] || session.provider, session.model, session.status]
                              .filter(Boolean).join(" · ") }));
    }

    Vorn.subscribe(function (state) {
        var ai = ui.obj(state.ai) || {};
        var sessions = ui.list(ai.sessions).slice(0, 6);
        ui.children(list, JSON.stringify(sessions.map(function (s) { return [s.id, s.project, s.model, s.status]; })),
                    function () { return sessions.map(row); });
        ui.text(count, sessions.length ? String(ui.list(ai.sessions).length) : null, "");
        ui.text(message, ai.message, "");
        ui.show(message, !!ai.message);
        var connected = ai.claudeStatusLine === true;
        ui.text(connect, connected ? "Claude Code connected" : "Connect Claude Code");
        ui.prop(connect, "disabled", connected);
    });

    connect.addEventListener("click", function () {
        ui.run(connect, "ai.connectClaude");
    });
}());
