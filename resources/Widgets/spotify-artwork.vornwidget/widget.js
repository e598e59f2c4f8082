(function () {
    "use strict";
    var ui = window.VornUI;
    var $ = function (id) { return document.getElementById(id); };
    // Images load only from the origin the manifest lists; anything else
    // would be refused by the page's policy.
    var IMAGE_ORIGIN = "https://i.scdn.co/";
    var shownArtwork = null;
    ui.icons();

    function artworkURL(value) {
        var url = ui.str(value);
        return url && url.indexOf(IMAGE_ORIGIN) === 0 && !/["'()\\\s]/.test(url) ? url : null;
    }

    function showArtwork(url) {
        if (url === shownArtwork) {
            return;
        }
        shownArtwork = url;
        var img = $("art");
        if (!url) {
            img.hidden = true;
            img.removeAttribute("src");
            $("fallback").hidden = false;
            $("backdrop").classList.remove("show");
            return;
        }
        img.src = url;
        img.hidden = false;
        $("fallback").hidden = true;
        $("backdrop").style.backgroundImage = "url(\"" + url + "\")";
        $("backdrop").classList.add("show");
    }

    $("art").addEventListener("error", function () {
        $("art").hidden = true;
        $("fallback").hidden = false;
        $("backdrop").classList.remove("show");
    });

    function render(state) {
        var spotify = ui.obj(state.spotify);
        var playing = spotify && spotify.connected === true;
        ui.show($("offline"), !playing);
        // The offline message covers the caption's place.
        ui.show($("caption"), playing);
        ui.show($("connect"), !!spotify && !playing);
        if (!playing) {
            showArtwork(null);
            ui.text($("title"), null, "Spotify");
            ui.text($("artist"), null, "");
            ui.text($("message"), spotify ? (ui.str(spotify.message) || "Spotify is not connected") : "Waiting for Spotify…");
            return;
        }
        showArtwork(artworkURL(spotify.artwork));
        ui.text($("title"), ui.str(spotify.title), "Nothing playing");
        ui.text($("artist"), [ui.str(spotify.artist), ui.str(spotify.album)].filter(Boolean).join(" — "), "");
    }

    ui.tap($("connect"), function () { ui.run($("connect"), "spotify.connect"); });
    Vorn.subscribe(render);
})();
