// Lists the newest Claude Code and Codex sessions of this computer with their
// project, model and status; Refresh reads the transcripts again.
(function () {
    "use strict";
    var ui = window.VornUI;
    var list = document.getElementById("sessions");
    var count = document.getElementById("count");
    var message = document.getElementById("message");
    var refresh = document.getElementById("refresh");
    var PROVIDERS = { claude: "Claude Code", codex: "Codex" };

    function row(session) {
        return ui.h("li", null,
            ui.h("div", { class: "strong ellipsis", text: session.project || "Unknown project" }),
            ui.h("div", { class: "sub ellipsis",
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
    });

    refresh.addEventListener("click", function () {
        ui.run(refresh, "ai.refresh");
    });
}());
