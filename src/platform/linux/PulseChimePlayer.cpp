/*
 * Plays the completion chime by giving each call its own libpulse connection and stream, all run
 * on one threaded main loop that is started by the first chime. playCompletion only starts a
 * Playback under the loop's lock. The loop thread then connects, opens a playback stream once the
 * context is ready, writes the samples as the server asks for them, drains, and ends. Ended
 * playbacks stay in the player's list until the next chime removes them, so the loop thread never
 * frees one. Each player makes its samples once with chimeSamples.
 */
#include "platform/linux/PulseChimePlayer.h"

#include "platform/linux/PulseLoop.h"

#include <QtEndian>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <numbers>
#include <utility>

namespace tavlora {

namespace {

// Must match chimeSamples: 16-bit little-endian, one channel, at sampleRate.
constexpr pa_sample_spec chimeFormat{PA_SAMPLE_S16LE, uint32_t(PulseChimePlayer::sampleRate), 1};

// One chime on a connection of its own, from connecting to the last sample
// played. Its callbacks run on the loop's thread; the main thread touches it
// only under the loop's lock.
struct Playback {
    explicit Playback(QByteArray samples) : samples(std::move(samples)) {}
    ~Playback();
    Playback(const Playback &) = delete;
    Playback &operator=(const Playback &) = delete;

    bool start(pa_mainloop_api *api, const QByteArray &server);
    void openStream();
    // Lets go of the server; the playback itself goes at the next chime.
    void end();

    static void contextChanged(pa_context *context, void *userdata);
    static void streamChanged(pa_stream *stream, void *userdata);
    static void writable(pa_stream *stream, size_t bytes, void *userdata);
    static void drained(pa_stream *, int, void *userdata);

    const QByteArray samples;
    // Bytes already handed to the server; samples.size() minus written is what is still owed.
    qsizetype written = 0;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    // Kept so the destructor can cancel a drain still running, so that drained never reaches a
    // freed Playback.
    pa_operation *drain = nullptr;
    // Set once by end; playCompletion collects playbacks whose flag is set.
    bool ended = false;
};

Playback::~Playback()
{
    // end does nothing if it already ran; the drain is cancelled and the references dropped only
    // after every callback is unset.
    end();
    finishOperation(drain);
    if (stream)
        pa_stream_unref(stream);
    if (context)
        pa_context_unref(context);
}

bool Playback::start(pa_mainloop_api *api, const QByteArray &server)
{
    context = pa_context_new(api, "Tavlora chime");
    if (!context)
        return false;
    pa_context_set_state_callback(context, &Playback::contextChanged, this);
    // No autospawn: without a server the chime is silent.
    return pa_context_connect(context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                              nullptr)
        >= 0;
}

void Playback::openStream()
{
    stream = pa_stream_new(context, "Focus complete", &chimeFormat, nullptr);
    if (!stream)
        return end();
    pa_stream_set_state_callback(stream, &Playback::streamChanged, this);
    pa_stream_set_write_callback(stream, &Playback::writable, this);
    // A null device leaves the sink to the server. Any failure here ends the playback, which also
    // disconnects the context.
    if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0)
        end();
}

void Playback::end()
{
    // The exchange lets only the first call act, whether it comes from a callback, a failure or
    // the destructor.
    if (std::exchange(ended, true))
        return;
    if (stream) {
        // Callbacks are unset before disconnecting so the disconnect's own state changes don't
        // call back into this playback.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
    }
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
    }
}

void Playback::contextChanged(pa_context *context, void *userdata)
{
    auto *self = static_cast<Playback *>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    // READY opens the stream; the earlier connecting states change nothing.
    if (state == PA_CONTEXT_READY)
        self->openStream();
    else if (isEnd(state))
        self->end();
}

void Playback::streamChanged(pa_stream *stream, void *userdata)
{
    if (isEnd(pa_stream_get_state(stream)))
        static_cast<Playback *>(userdata)->end();
}

// The server asks for as much as it buffers; once all is written, the
// connection lasts until it has been played.
void Playback::writable(pa_stream *stream, size_t bytes, void *userdata)
{
    auto *self = static_cast<Playback *>(userdata);
    // The server may ask for more than is left. With 61,740 bytes and requests of 32,768, the
    // first call writes 32,768 and the second writes min(32,768, 28,972) = 28,972.
    const qsizetype size = std::min(qsizetype(bytes), self->samples.size() - self->written);
    if (size > 0) {
        if (pa_stream_write(stream, self->samples.constData() + self->written, size_t(size), nullptr, 0,
                            PA_SEEK_RELATIVE)
            < 0)
            return self->end();
        self->written += size;
    }
    // The drain is asked for once; later write requests find drain set and write nothing.
    if (self->written == self->samples.size() && !self->drain)
        self->drain = pa_stream_drain(stream, &Playback::drained, self);
}

void Playback::drained(pa_stream *, int, void *userdata)
{
    // Whether or not the drain succeeded, its answer finishes the playback.
    static_cast<Playback *>(userdata)->end();
}

} // namespace

struct PulseChimePlayer::Loop {
    explicit Loop(Options options) : options(std::move(options)) {}
    ~Loop();

    const Options options;
    const QByteArray samples = chimeSamples();
    // The loop start is tried once; if it failed, loop stays null and every later chime is silent.
    bool startTried = false;
    pa_threaded_mainloop *loop = nullptr;
    // Entries are added and removed only under the loop's lock.
    std::list<std::unique_ptr<Playback>> playbacks;
};

PulseChimePlayer::Loop::~Loop()
{
    if (!loop)
        return;
    {
        const LoopLock lock(loop);
        // Playbacks are destroyed while the loop is locked, so none of their callbacks runs
        // partway through. The loop stops only after the lock is released.
        playbacks.clear();
    }
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

PulseChimePlayer::PulseChimePlayer()
    : PulseChimePlayer(Options())
{
}

PulseChimePlayer::PulseChimePlayer(Options options)
    : d(std::make_unique<Loop>(std::move(options)))
{
}

PulseChimePlayer::~PulseChimePlayer() = default;

void PulseChimePlayer::playCompletion()
{
    if (!std::exchange(d->startTried, true))
        d->loop = startThreadedLoop("tavlora-chime");
    if (!d->loop)
        return;
    const LoopLock lock(d->loop);
    // Collecting ended playbacks here keeps the list from growing with each chime.
    d->playbacks.remove_if([](const std::unique_ptr<Playback> &playback) { return playback->ended; });
    auto playback = std::make_unique<Playback>(d->samples);
    // A playback that fails to start is not kept. It is destroyed before the lock, which was taken
    // first, is released.
    if (playback->start(pa_threaded_mainloop_get_api(d->loop), d->options.server))
        d->playbacks.push_back(std::move(playback));
}

QByteArray PulseChimePlayer::chimeSamples()
{
    constexpr double seconds = 0.7;
    // 0.7 s at 44,100 Hz gives 30,870 frames, or 61,740 bytes at two bytes each.
    constexpr int frames = int(sampleRate * seconds);
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / sampleRate;
        // A struck glass: a high fundamental, a quieter overtone, a fast
        // attack and an exponential decay.
        const double envelope = std::min(1.0, t / 0.004) * std::exp(-t * 6.0);
        // The overtone is exactly twice the fundamental. The attack reaches full level after 4 ms,
        // about 176 frames, and by the last frame exp(-4.2) leaves about 1.5%.
        const double tone = 0.7 * std::sin(2 * std::numbers::pi * 1318.5 * t)
                            + 0.3 * std::sin(2 * std::numbers::pi * 2637.0 * t);
        // The tone's weights sum to 1 and the envelope is at most 1, so with the halving each
        // sample stays within about 16,384 and fits a qint16.
        qToLittleEndian(qint16(std::lround(tone * envelope * 0.5 * 32767)), pcm.data() + 2 * i);
    }
    return pcm;
}

} // namespace tavlora
