(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };
    ui.icons();

    function showRate(prefix, value) {
        var parts = ui.rateParts(value);
        ui.text($(prefix + "-value"), parts ? parts[0] : null);
        ui.text($(prefix + "-unit"), parts ? parts[1] : null, "");
        ui.flag($(prefix), "is-empty", !parts);
    }

    function primaryInterface(activity) {
        var interfaces = activity ? ui.list(activity.interfaces).filter(ui.obj) : [];
        var withAddress = interfaces.filter(function (i) { return i.up === true && ui.str(i.address) && i.address !== "No IPv4 address"; });
        return withAddress[0] || null;
    }

    function render(state) {
        var m = ui.obj(state.metrics);
        showRate("down", m ? m.download : null);
        showRate("up", m ? m.upload : null);
        var history = m ? ui.list(m.downloadHistory).length + ui.list(m.uploadHistory).length : 0;
        var reported = !!m && (ui.num(m.download) !== null || ui.num(m.upload) !== null || history > 0);
        // Nothing measured yet: one compact line, and the rest of the tile
        // goes to the latency probe.
        ui.show($("rates"), reported || !m);
        ui.show($("chart"), reported || !m);
        ui.show($("missing"), !!m && !reported);
        ui.chart($("chart"), [{ values: m ? m.downloadHistory : [] }, { values: m ? m.uploadHistory : [], alt: true }], null,
            m ? "Measuring throughput…" : "Waiting for the first reading…", ui.RATE_SCALE);

        var activity = ui.obj(state.activity);
        var iface = primaryInterface(activity);
        ui.text($("address"), iface ? iface.id + " · " + iface.address : (activity ? "No IPv4 address" : ""), "");

        var button = $("latency");
        var enabled = activity ? activity.latencyEnabled === true : false;
        var latency = activity ? ui.num(activity.latency) : null;
        ui.prop(button, "disabled", !activity);
        ui.flag(button, "off", !enabled);
        ui.text($("latency-message"), activity ? (ui.str(activity.latencyMessage) || (enabled ? "Probing…" : "Latency probe is off")) : "Network activity is not available");
        ui.text($("latency-value"), latency !== null ? latency.toFixed(latency < 10 ? 1 : 0) + " ms" : (enabled ? ui.DASH : "Tap to start"), "");
    }

    ui.tap($("latency"), function () {
        ui.run($("latency"), "activity.latency");
    });
    Vorn.subscribe(render);
})();
