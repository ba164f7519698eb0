// Runs fake players in a process of their own, for benchmarks that must count
// only the controller's costs. Usage: fake_player_server [COUNT [HUNG [PLAYING]]]
// The first HUNG players never answer; the first PLAYING report that they play
// (all of them when not given), the others that they are stopped.
// Prints one address per line once all listen, then serves until stdin closes.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tavori_testing/fake_player.hpp"

namespace {

const char* kTrack =
    "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
    "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\" "
    "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"-1\" parentID=\"-1\" "
    "restricted=\"true\"><res protocolInfo=\"x-file-cifs:*:audio/flac:*\" duration=\"0:04:12\">"
    "x-file-cifs://nas/music/Album/01%20Track.flac</res><r:streamContent></r:streamContent>"
    "<upnp:albumArtURI>/getaa?s=1&amp;u=x-file-cifs%3a%2f%2fnas%2fmusic%2fAlbum%2f01%2520Track.flac"
    "</upnp:albumArtURI><dc:title>Opening Theme</dc:title>"
    "<upnp:class>object.item.audioItem.musicTrack</upnp:class><dc:creator>The Players</dc:creator>"
    "<upnp:album>Live at Home</upnp:album></item></DIDL-Lite>";

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1;
    const int hung = argc > 2 ? std::atoi(argv[2]) : 0;
    const int playing = argc > 3 ? std::atoi(argv[3]) : count;
    std::vector<std::unique_ptr<tavori_testing::FakePlayer>> players;
    for (int i = 0; i < count; ++i) {
        tavori_testing::FakePlayer::Options options;
        options.room_name = "Room " + std::to_string(i + 1);
        options.udn = "uuid:RINCON_000E58A01234" + std::to_string(10000 + i) + "1400";
        auto player = std::make_unique<tavori_testing::FakePlayer>(options);
        tavori_testing::PlayerState state;
        state.transport = i < playing ? "PLAYING" : "STOPPED";
        state.volume = 20 + i % 50;
        state.queue.push_back({"x-file-cifs://nas/music/Album/01%20Track.flac", kTrack});
        // A track with a length, so that a playing card's position moves as a real one does.
        state.track_duration = "0:04:12";
        state.rel_time = "0:01:00";
        player->set_state(state);
        if (i < hung) player->set_mode(tavori_testing::FakePlayer::Mode::Hang);
        std::printf("%s\n", player->ip().c_str());
        players.push_back(std::move(player));
    }
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
