(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };
    var SEEK_ZONES = 20;
    var VOLUME_ZONES = 10;
    var player = null;
    ui.icons();

    function clock(seconds) {
        var s = Math.max(0, Math.floor(seconds));
        var m = Math.floor(s / 60);
        return m + ":" + String(s % 60).padStart(2, "0");
    }

    function control(action, args) {
        return function (event) {
            var button = event.currentTarget;
            var body = { action: action };
            if (args) {
                Object.assign(body, args());
            }
            ui.run(button, "spotify.control", body);
        };
    }

    // A bar made of finger-wide zones: each zone is its own touch control.
    function zones(container, count, label, onPick) {
        for (var i = 0; i < count; i++) {
            var zone = ui.h("button", { type: "button", "aria-label": label + " " + Math.round((i + 0.5) / count * 100) + "%" });
            ui.tap(zone, onPick.bind(null, (i + 0.5) / count));
            container.appendChild(zone);
        }
    }

    zones($("seek-zones"), SEEK_ZONES, "Seek to", function (fraction, event) {
        var duration = player ? ui.num(player.duration) : null;
        if (duration) {
            ui.run(event.currentTarget, "spotify.control", { action: "seek", value: Math.round(fraction * duration) });
        }
    });
    zones($("volume-zones"), VOLUME_ZONES, "Volume", function (fraction, event) {
        ui.run(event.currentTarget, "spotify.control", { action: "volume", value: Math.round(fraction * 100) });
    });

    function stepVolume(delta) {
        return function (event) {
            var volume = player ? ui.num(player.volume) : null;
            if (volume !== null) {
                ui.run(event.currentTarget, "spotify.control", { action: "volume", value: Math.max(0, Math.min(100, Math.round(volume / 10) * 10 + delta)) });
            }
        };
    }

    function render(state) {
        var spotify = ui.obj(state.spotify);
        var connected = !!spotify && spotify.connected === true;
        player = connected ? spotify : null;
        ui.show($("player"), connected);
        ui.show($("offline"), !connected);
        if (!connected) {
            ui.text($("status"), null, "");
            ui.text($("offline-title"), spotify ? "Spotify is not connected" : "Spotify");
            ui.text($("message"), spotify ? (ui.str(spotify.message) || "Connect Spotify to control the desktop app.") : "Waiting for Spotify…");
            ui.show($("connect"), !!spotify);
            return;
        }
        var playing = spotify.playing === true;
        ui.text($("status"), playing ? "Playing" : "Paused");
        ui.text($("title"), ui.str(spotify.title), "Nothing playing");
        ui.text($("artist"), [ui.str(spotify.artist), ui.str(spotify.album)].filter(Boolean).join(" — "), "");
        var duration = ui.num(spotify.duration);
        var position = ui.num(spotify.position);
        var known = duration !== null && duration > 0 && position !== null;
        ui.setWidth($("elapsed-bar"), known ? position / duration : null);
        ui.text($("elapsed"), known ? clock(position) : null);
        ui.text($("remaining"), known ? "−" + clock(duration - position) : null);
        $("seek-zones").querySelectorAll("button").forEach(function (b) { ui.prop(b, "disabled", !known); });
        ui.setIcon($("toggle"), playing ? "pause" : "play");
        ui.flag($("shuffle"), "on", spotify.shuffle === true);
        ui.flag($("repeat"), "on", spotify.repeat === true);
        var volume = ui.num(spotify.volume);
        ui.setWidth($("volume-bar"), volume === null ? null : volume / 100);
        ui.text($("volume"), volume === null ? null : Math.round(volume) + "%");
    }

    ui.tap($("toggle"), control("toggle"));
    ui.tap($("previous"), control("previous"));
    ui.tap($("next"), control("next"));
    ui.tap($("shuffle"), control("shuffle"));
    ui.tap($("repeat"), control("repeat"));
    ui.tap($("quieter"), stepVolume(-10));
    ui.tap($("louder"), stepVolume(10));
    ui.tap($("connect"), function () { ui.run($("connect"), "spotify.connect"); });
    Vorn.subscribe(render);
})();
