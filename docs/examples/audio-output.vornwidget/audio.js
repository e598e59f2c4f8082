// Shows the default output, its volume and whether it is muted; the button
// mutes or unmutes it.
(function () {
    "use strict";
    var ui = window.VornUI;
    var output = document.getElementById("output");
    var volume = document.getElementById("volume");
    var muted = document.getElementById("muted");
    var mute = document.getElementById("mute");

    Vorn.subscribe(function (state) {
        var audio = ui.obj(state.audio) || {};
        var outputs = ui.list(audio.outputs);
        var current = outputs.filter(function (device) { return device.id === audio.output; })[0];
        // The state is empty until the sound server answered.
        ui.text(output, current ? current.name : null,
                Array.isArray(audio.outputs) ? "No audio output" : "Waiting for the sound server…");
        var level = ui.percent(typeof audio.volume === "number" ? audio.volume * 100 : null);
        ui.text(volume, level === null ? null : level + " %");
        ui.text(muted, audio.canMute === true ? (audio.muted ? "Muted" : "Sound on") : null, "");
        ui.text(mute, audio.muted === true ? "Unmute" : "Mute");
        ui.prop(mute, "disabled", audio.canMute !== true);
    });

    mute.addEventListener("click", function () {
        ui.run(mute, "audio.mute");
    });
}());
