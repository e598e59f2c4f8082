/*
 * Reads the sound server's default source as native 32-bit floats and hands the samples to the
 * main thread in buffers of a fixed frame count. The first format() call starts a threaded main
 * loop and connects. It then asks the server for its default source and for that source's rate and
 * channels, each step waiting under the lock with a deadline. start() opens a record stream on
 * that source. Its read callback on the loop thread gathers samples into a shared pending buffer
 * and queues one deliver() on the main thread, which cuts whole buffers out of them. A stream or
 * server that ends queues recordingEnded once.
 */
#include "platform/linux/PulseMicrophoneInput.h"

#include "platform/linux/PulseLoop.h"

#include <QPointer>

#include <pulse/pulseaudio.h>

#include <cstring>
#include <functional>

namespace tavlora {

namespace {

// A main thread that falls behind drops the oldest samples beyond this many
// buffers: a meter shows the present.
constexpr int heldBuffers = 8;

} // namespace

// Everything here belongs to the loop's thread and is touched from the main
// thread only under the loop's lock.
struct PulseMicrophoneInput::Connection {
    Connection(PulseMicrophoneInput *owner, Options options) : owner(owner), options(std::move(options)) {}
    ~Connection();

    bool connect();
    bool readFormat();
    bool startRecording(size_t bufferBytes);
    void stopRecording();
    // Waits (under the lock) until `done` or the time is up.
    bool waitFor(const std::function<bool()> &done);
    void postEnd();

    static void signal(pa_threaded_mainloop *loop) { pa_threaded_mainloop_signal(loop, 0); }
    static void contextChanged(pa_context *context, void *userdata);
    static void streamChanged(pa_stream *stream, void *userdata);
    static void samplesArrived(pa_stream *stream, size_t bytes, void *userdata);

    PulseMicrophoneInput *owner;
    const Options options;
    // The connection and format query happen at most once per input; a failure is then remembered
    // as a zero rate.
    bool formatTried = false;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    // The default source's name from the server info; recording opens this source by name.
    QByteArray source;
    // Only rate and channels come from the source, and the sample type stays native float, so the
    // server converts. A rate of 0 means no usable format, which pa_sample_spec_valid rejects.
    pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, 0, 0};
    // Filled on the loop thread and emptied by deliver on the main thread, both under the lock.
    QByteArray pending;
    // Upper bound on pending, set by startRecording to heldBuffers whole buffers.
    size_t heldBytes = 0;
    // Keeps at most one deliver queued; deliver clears it under the lock before taking pending.
    bool deliveryPosted = false;
    // Lets each recording report its end once; startRecording resets it.
    bool endPosted = false;
};

PulseMicrophoneInput::Connection::~Connection()
{
    if (!loop)
        return;
    {
        // The stream and the context are released under the lock. The loop is stopped only after
        // the lock is released, because libpulse forbids stopping it while holding the lock.
        const LoopLock lock(loop);
        stopRecording();
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
    }
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

bool PulseMicrophoneInput::Connection::waitFor(const std::function<bool()> &done)
{
    bool timedOut = false;
    // Lives on this stack frame. The timer is freed before returning, so its callback never
    // reaches a frame that is gone.
    struct Deadline {
        pa_threaded_mainloop *loop;
        bool *timedOut;
    } deadline{loop, &timedOut};
    timeval when{};
    pa_gettimeofday(&when);
    // With the default of 2,000 ms, the deadline lies 2,000,000 µs from now.
    pa_timeval_add(&when, pa_usec_t(options.answerTimeoutMs) * PA_USEC_PER_MSEC);
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
    pa_time_event *timer = api->time_new(
        api, &when,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
            auto *d = static_cast<Deadline *>(userdata);
            *d->timedOut = true;
            signal(d->loop);
        },
        &deadline);
    // pa_threaded_mainloop_wait releases the lock while it sleeps, so the loop thread can run the
    // callbacks that change state and signal. Each wake-up checks both conditions again.
    while (!done() && !timedOut)
        pa_threaded_mainloop_wait(loop);
    api->time_free(timer);
    // done is asked again so that an answer arriving together with the deadline still counts.
    return done();
}

// One connection per input, made on first use.
bool PulseMicrophoneInput::Connection::connect()
{
    // Reached only through readFormat, which format() calls once. A failure after this point
    // leaves loop set, and the destructor cleans it up.
    loop = startThreadedLoop("tavlora-mic");
    if (!loop)
        return false;
    const LoopLock lock(loop);
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Tavlora microphone level");
    if (!context)
        return false;
    pa_context_set_state_callback(context, &Connection::contextChanged, this);
    const char *server = options.server.isEmpty() ? nullptr : options.server.constData();
    // No autospawn: a missing server is reported, not started by us.
    if (pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    // Succeeds only on READY, so a server that is absent or refuses gives false within the
    // deadline.
    return waitFor([this] {
        const pa_context_state_t state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || isEnd(state);
    }) && pa_context_get_state(context) == PA_CONTEXT_READY;
}

// The default source's name and format.
bool PulseMicrophoneInput::Connection::readFormat()
{
    if (!connect())
        return false;
    const LoopLock lock(loop);
    struct Query {
        Connection *self;
        bool answered = false;
    } query{this};
    // The callback writes through query on this stack frame. finishOperation cancels an unanswered
    // request so a late answer can't write into it.
    pa_operation *operation = pa_context_get_server_info(
        context,
        [](pa_context *, const pa_server_info *info, void *userdata) {
            auto *q = static_cast<Query *>(userdata);
            if (info && info->default_source_name)
                q->self->source = QByteArray(info->default_source_name);
            q->answered = true;
            signal(q->self->loop);
        },
        &query);
    const bool serverAnswered = operation && waitFor([&query] { return query.answered; });
    finishOperation(operation);
    // A server with no default source gives an empty name and no format.
    if (!serverAnswered || source.isEmpty())
        return false;
    // The same query serves the second request, so its flag is reset first.
    query.answered = false;
    operation = pa_context_get_source_info_by_name(
        context, source.constData(),
        [](pa_context *, const pa_source_info *info, int last, void *userdata) {
            auto *q = static_cast<Query *>(userdata);
            // An answer without an entry, such as for an unknown source, leaves rate 0, so the
            // validity check below fails.
            if (last == 0 && info)
                q->self->sampleFormat = pa_sample_spec{PA_SAMPLE_FLOAT32NE, info->sample_spec.rate, info->sample_spec.channels};
            q->answered = true;
            signal(q->self->loop);
        },
        &query);
    const bool sourceAnswered = operation && waitFor([&query] { return query.answered; });
    finishOperation(operation);
    return sourceAnswered && pa_sample_spec_valid(&sampleFormat);
}

bool PulseMicrophoneInput::Connection::startRecording(size_t bufferBytes)
{
    const LoopLock lock(loop);
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return false;
    stream = pa_stream_new(context, "Microphone level", &sampleFormat, nullptr);
    if (!stream)
        return false;
    pa_stream_set_state_callback(stream, &Connection::streamChanged, this);
    pa_stream_set_read_callback(stream, &Connection::samplesArrived, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = attributes.prebuf = attributes.minreq = uint32_t(-1);
    // uint32_t(-1) leaves the other sizes to the server. Only fragsize is chosen, and with
    // PA_STREAM_ADJUST_LATENCY the server aims to hand over about one buffer at a time.
    attributes.fragsize = uint32_t(bufferBytes);
    // For 1,024 stereo frames, a buffer is 8,192 bytes, so pending is held to 65,536 bytes.
    heldBytes = bufferBytes * heldBuffers;
    endPosted = false;
    const bool ready =
        pa_stream_connect_record(stream, source.constData(), &attributes, PA_STREAM_ADJUST_LATENCY) == 0
        && waitFor([this] {
               const pa_stream_state_t state = pa_stream_get_state(stream);
               return state == PA_STREAM_READY || isEnd(state);
           })
        && pa_stream_get_state(stream) == PA_STREAM_READY;
    if (!ready)
        stopRecording();
    return ready;
}

void PulseMicrophoneInput::Connection::stopRecording()
{
    // Dropping pending keeps samples of an old stream from reaching a later one.
    pending.clear();
    if (!stream)
        return;
    // Callbacks are unset before disconnecting, so the stream's own termination does not queue
    // recordingEnded.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

// The end of a recording reaches the main thread once, on a later turn.
void PulseMicrophoneInput::Connection::postEnd()
{
    // Without a stream nothing is recording, so a context that ends before or between recordings
    // reports nothing.
    if (!stream || std::exchange(endPosted, true))
        return;
    // The call runs on the owner's thread after the lock is released. With owner as the context
    // object, Qt drops the call if the owner is gone.
    QMetaObject::invokeMethod(owner, [owner = owner] { owner->recordingEnded(); }, Qt::QueuedConnection);
}

void PulseMicrophoneInput::Connection::contextChanged(pa_context *context, void *userdata)
{
    auto *self = static_cast<Connection *>(userdata);
    if (isEnd(pa_context_get_state(context)))
        self->postEnd();   // the server went away
    // Every change signals, waking a waitFor in connect whatever the state.
    signal(self->loop);
}

void PulseMicrophoneInput::Connection::streamChanged(pa_stream *stream, void *userdata)
{
    auto *self = static_cast<Connection *>(userdata);
    if (isEnd(pa_stream_get_state(stream)))
        self->postEnd();   // the source went away, or the server
    signal(self->loop);
}

void PulseMicrophoneInput::Connection::samplesArrived(pa_stream *stream, size_t, void *userdata)
{
    auto *self = static_cast<Connection *>(userdata);
    // Empties everything readable in one callback; each peek is followed by a drop.
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0)
            return;
        // Zero bytes means the buffer is empty.
        if (bytes == 0)
            break;
        // A hole in the recording reads as silence.
        if (data)
            self->pending.append(static_cast<const char *>(data), qsizetype(bytes));
        else
            self->pending.append(QByteArray(qsizetype(bytes), '\0'));
        pa_stream_drop(stream);
    }
    if (size_t(self->pending.size()) > self->heldBytes) {
        const size_t frame = pa_frame_size(&self->sampleFormat);
        const size_t excess = size_t(self->pending.size()) - self->heldBytes;
        // Removes the excess rounded up to whole frames, so pending starts on a frame boundary.
        // For example, 12 bytes over with 8-byte frames gives 12 − 4 + 8 = 16 bytes removed.
        self->pending.remove(0, qsizetype(excess - excess % frame + (excess % frame ? frame : 0)));
    }
    // Queues deliver only when none is queued yet.
    if (!self->pending.isEmpty() && !std::exchange(self->deliveryPosted, true))
        QMetaObject::invokeMethod(self->owner, [owner = self->owner] { owner->deliver(); }, Qt::QueuedConnection);
}

PulseMicrophoneInput::PulseMicrophoneInput()
    : PulseMicrophoneInput(Options())
{
}

PulseMicrophoneInput::PulseMicrophoneInput(Options options, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Connection>(this, std::move(options)))
{
}

// The loop's thread ends with the connection, before this object: nothing
// is posted to it once it is gone, and what was posted goes with it.
PulseMicrophoneInput::~PulseMicrophoneInput()
{
    stop();
    d.reset();
}

void PulseMicrophoneInput::requestAccess(std::function<void(bool granted)> answer)
{
    // Answers at once, on the caller's stack, always granting.
    answer(true);
}

MicrophoneFormat PulseMicrophoneInput::format()
{
    // Only the first call connects and queries, blocking up to answerTimeoutMs for each wait.
    // Later calls reuse the result, whether or not it failed.
    if (!d->formatTried) {
        d->formatTried = true;
        if (!d->readFormat())
            d->sampleFormat.rate = 0;
    }
    // No loop or a zero rate gives an empty format.
    if (!d->loop || d->sampleFormat.rate == 0)
        return {};
    return {int(d->sampleFormat.rate), int(d->sampleFormat.channels)};
}

std::optional<QString> PulseMicrophoneInput::start(int frames, MicrophoneBuffer buffer, MicrophoneEnded ended)
{
    stop();
    const MicrophoneFormat shape = format();
    if (!shape.usable() || frames <= 0)
        return QStringLiteral("No microphone is available");
    if (!d->startRecording(size_t(frames) * pa_frame_size(&d->sampleFormat)))
        return QStringLiteral("The microphone could not be started");
    // Set after the stream is ready, yet before any deliver runs: deliver is queued to this
    // thread, which is busy here.
    m_frames = frames;
    m_buffer = std::move(buffer);
    m_ended = std::move(ended);
    return std::nullopt;
}

void PulseMicrophoneInput::stop()
{
    // Callbacks are dropped first, so a deliver or recordingEnded already queued finds nothing to
    // call.
    m_ended = {};
    m_buffer = {};
    m_rest.clear();
    if (!d || !d->loop)
        return;
    const LoopLock lock(d->loop);
    d->stopRecording();
}

// Cuts what arrived into whole buffers; the rest waits for more.
void PulseMicrophoneInput::deliver()
{
    {
        const LoopLock lock(d->loop);
        d->deliveryPosted = false;
        // The whole pending buffer is moved out under the lock; the cutting happens after
        // unlocking, so the loop thread isn't held up.
        m_rest += std::exchange(d->pending, {});
    }
    const int channels = int(d->sampleFormat.channels);
    // For 1,024 frames of stereo this is 8,192 bytes. An m_rest of 20,000 bytes yields two buffers
    // and keeps 3,616 bytes.
    const qsizetype bufferBytes = qsizetype(m_frames) * channels * qsizetype(sizeof(float));
    qsizetype used = 0;
    // bufferBytes is 0 before the first start, when m_frames is 0, so nothing is cut then.
    while (m_buffer && bufferBytes > 0 && m_rest.size() - used >= bufferBytes) {
        m_samples.resize(size_t(m_frames) * size_t(channels));
        std::memcpy(m_samples.data(), m_rest.constData() + used, size_t(bufferBytes));
        used += bufferBytes;
        // The receiver may stop (not destroy) this input from inside the call.
        const MicrophoneBuffer take = m_buffer;
        // m_samples is reused for each buffer, so the pointer holds these samples only during the
        // call.
        take(m_samples.data(), m_frames, channels);
    }
    // Consumed bytes are removed once, after the loop, and not per buffer.
    m_rest.remove(0, used);
}

// The receiver may destroy this input from inside `ended`.
void PulseMicrophoneInput::recordingEnded()
{
    // Nothing is reported after stop, or when an end was already reported.
    if (!m_ended)
        return;
    m_buffer = {};
    // m_ended is cleared before the call, and nothing touches this object afterwards, so the
    // receiver may destroy it.
    const MicrophoneEnded ended = std::exchange(m_ended, {});
    ended();
}

} // namespace tavlora
