(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };
    ui.icons();

    function isoWeek(date) {
        var d = new Date(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()));
        var day = d.getUTCDay() || 7;
        d.setUTCDate(d.getUTCDate() + 4 - day);
        var yearStart = new Date(Date.UTC(d.getUTCFullYear(), 0, 1));
        return Math.ceil(((d - yearStart) / 86400000 + 1) / 7);
    }

    function greeting(hour) {
        if (hour < 5) { return "Good night"; }
        if (hour < 12) { return "Good morning"; }
        if (hour < 18) { return "Good afternoon"; }
        return "Good evening";
    }

    function render(state) {
        var now = ui.num(state.now);
        if (now === null) {
            ui.text($("time"), null);
            ui.flag($("clock"), "is-empty", true);
            ui.text($("period"), null, "");
            ui.text($("date"), "Waiting for the clock…");
            return;
        }
        ui.flag($("clock"), "is-empty", false);
        ui.flag($("clock"), "seconds", state.showSeconds === true);
        var date = new Date(now);
        var options = { hour: "numeric", minute: "2-digit" };
        if (state.showSeconds === true) {
            options.second = "2-digit";
        }
        var parts = ui.formatDateParts(date, options);
        var time = parts.filter(function (p) { return p.type !== "dayPeriod"; }).map(function (p) { return p.value; }).join("").trim();
        var period = parts.filter(function (p) { return p.type === "dayPeriod"; }).map(function (p) { return p.value; }).join("");
        ui.text($("time"), time);
        ui.text($("period"), period, "");
        ui.text($("date"), ui.formatDate(date, { weekday: "long", day: "numeric", month: "long" }));
        ui.text($("greeting"), greeting(date.getHours()));

        var midnight = new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
        var nextMidnight = new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1).getTime();
        var dayShare = (now - midnight) / (nextMidnight - midnight);
        var yearStart = new Date(date.getFullYear(), 0, 1).getTime();
        var yearEnd = new Date(date.getFullYear() + 1, 0, 1).getTime();
        var yearShare = (now - yearStart) / (yearEnd - yearStart);
        var weekStart = new Date(date.getFullYear(), date.getMonth(), date.getDate() - ((date.getDay() + 6) % 7)).getTime();
        var weekEnd = new Date(date.getFullYear(), date.getMonth(), date.getDate() - ((date.getDay() + 6) % 7) + 7).getTime();
        var weekShare = (now - weekStart) / (weekEnd - weekStart);
        ui.setWidth($("day-bar"), dayShare);
        ui.setWidth($("week-bar"), weekShare);
        ui.setWidth($("year-bar"), yearShare);
        // Each bar is labelled with what it measures: the day, the week, the year.
        ui.text($("day-share"), "Today · " + Math.floor(dayShare * 100) + " %");
        ui.text($("week"), "Week " + isoWeek(date) + " · " + Math.floor(weekShare * 100) + " %");
        ui.text($("year"), date.getFullYear() + " · " + Math.floor(yearShare * 100) + " %");
    }

    Vorn.subscribe(render);
})();
