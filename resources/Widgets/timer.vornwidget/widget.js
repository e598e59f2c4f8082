(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };
    var CIRCUMFERENCE = 2 * Math.PI * 88;
    var focus = null;
    ui.icons();

    function clock(seconds) {
        var s = Math.max(0, Math.floor(seconds));
        var h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), r = s % 60;
        var mm = (h ? String(m).padStart(2, "0") : String(m)) + ":" + String(r).padStart(2, "0");
        return h ? h + ":" + mm : mm;
    }

    // The arc's end moves by the change of offset at the drawing's scale
    // (its view box is 200 units square, fitted into the dial).
    function setRing(offset) {
        var ring = $("ring");
        var box = ring.ownerSVGElement.getBoundingClientRect();
        var scale = Math.min(box.width, box.height) / 200;
        var shown = Number(offset.toFixed(2));
        var before = parseFloat(ring.style.strokeDashoffset) || 0;
        if (ring.style.strokeDashoffset !== "" && shown === before) {
            return;
        }
        ui.move(ring, "strokeDashoffset", String(shown), (shown - before) * scale);
    }

    function render(state) {
        focus = ui.obj(state.focus);
        var left = focus ? ui.num(focus.secondsLeft) : null;
        var duration = focus ? ui.num(focus.duration) : null;
        var available = left !== null && duration !== null && duration > 0;
        ui.show(document.querySelector(".layout"), available);
        ui.show($("unavailable"), !available);
        if (!available) {
            ui.text($("status"), null, "");
            return;
        }
        var running = focus.running === true;
        var completed = focus.completed === true && !running;
        var minutes = ui.num(focus.minutes) || Math.floor(duration / 60);
        ui.flag(document.body, "running", running);
        ui.flag(document.body, "done", completed);
        ui.text($("time"), clock(left));
        ui.text($("length"), minutes + " min session");
        var status = running ? "Focusing" : (completed ? "Done · time for a break" : (left < duration ? "Paused" : "Ready"));
        ui.text($("status"), status);
        var fraction = completed ? 1 : left / duration;
        setRing(CIRCUMFERENCE * (1 - Math.max(0, Math.min(1, fraction))));
        ui.text($("toggle-label"), running ? "Pause" : (completed ? "Start again" : (left < duration ? "Resume" : "Start")));
        ui.setIcon($("toggle"), running ? "pause" : "play");
        ui.prop($("less"), "disabled", running || minutes <= 1);
        ui.prop($("more"), "disabled", running || minutes >= 120);
    }

    function setMinutes(button, delta) {
        if (!focus) {
            return;
        }
        var current = ui.num(focus.minutes) || 25;
        // Steps land on multiples of five; one minute is the shortest session.
        var next = delta > 0 ? Math.floor(current / 5) * 5 + 5 : Math.ceil(current / 5) * 5 - 5;
        next = Math.max(1, Math.min(120, next));
        if (next !== current) {
            ui.run(button, "focus.setMinutes", { minutes: next });
        }
    }

    ui.tap($("toggle"), function () { ui.run($("toggle"), "focus.toggle"); });
    ui.tap($("reset"), function () { ui.run($("reset"), "focus.reset"); });
    ui.tap($("less"), function () { setMinutes($("less"), -1); });
    ui.tap($("more"), function () { setMinutes($("more"), 1); });
    Vorn.subscribe(render);
})();
