// Shows the chosen Git project: its branch, last commit, number of changed
// files and the verdict of its build log. The buttons choose the project
// and, once there is one, its build log.
(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };
    var choose = $("choose");
    var chooseLog = $("choose-log");

    Vorn.subscribe(function (state) {
        var project = ui.obj(state.project) || {};
        var ready = project.configured === true && !project.error;
        ui.text($("name"), project.name, "");
        // A chosen project is named before Git has read it.
        ui.text($("branch"), ready ? project.branch : (project.error || "No project chosen"), "Reading the project…");
        ui.text($("commit"), ready ? project.commit : null, "");
        ui.text($("changes"), ready ? ui.num(project.changes) : null);
        ui.text($("build"), ready ? project.build : null);
        ui.text($("log"), ready ? project.log : null, "");
        ui.prop(chooseLog, "disabled", project.configured !== true);
    });

    choose.addEventListener("click", function () {
        ui.run(choose, "project.choose");
    });
    chooseLog.addEventListener("click", function () {
        ui.run(chooseLog, "project.buildLog");
    });
}());
