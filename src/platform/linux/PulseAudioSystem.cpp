/*
 * Keeps a cache of PulseAudio's sinks and default sink, maintained on a threaded mainloop, and
 * lets the main thread read it and request changes. Connection owns the loop, the context and the
 * cache. Its callbacks on the loop thread fill and refresh the cache from subscription events, and
 * they reconnect with a doubling delay after a failure. Reads take the loop lock and copy from the
 * cache, while each change goes through Connection::change, which blocks the caller until the
 * server answers or a timeout passes. The loop starts on first use, and only one start is ever
 * attempted.
 */
#include "platform/linux/PulseAudioSystem.h"

#include "platform/linux/PulseLoop.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace tavlora {

namespace {

struct Sink {
    QByteArray name;        // the server's key, for making it the default
    QString description;    // what people see
    // The per-channel volume last reported by the server, or last written after a successful
    // change.
    pa_cvolume volume{};
    bool muted = false;
};

// The outcome of one change, written on the loop's thread while the main
// thread waits for it.
struct Answer {
    std::mutex mutex;
    std::condition_variable finished;
    // `done` ends the wait, while `success` holds the server's verdict; the two are set by
    // separate callbacks.
    bool done = false;
    bool success = false;
};

// Records only the verdict. The waiter is woken by operationEnded once the operation leaves the
// running state.
void answerArrived(pa_context *, int success, void *userdata)
{
    auto *answer = static_cast<Answer *>(userdata);
    const std::lock_guard lock(answer->mutex);
    answer->success = success != 0;
}

// Runs when the operation is done and also when it is cancelled (the
// connection failed, or nobody waits any more).
void operationEnded(pa_operation *operation, void *userdata)
{
    // The state callback fires on every state change, and only DONE or CANCELLED end the wait.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        return;
    auto *answer = static_cast<Answer *>(userdata);
    {
        const std::lock_guard lock(answer->mutex);
        answer->done = true;
    }
    answer->finished.notify_all();
}

void release(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

std::optional<double> volumeScalar(const pa_cvolume &volume)
{
    // An invalid volume gives no value, so state() reports no volume for that sink.
    if (!pa_cvolume_valid(&volume))
        return std::nullopt;
    // Example: an average of half of PA_VOLUME_NORM gives 0.5. Boosted volumes above
    // PA_VOLUME_NORM read as 1.0.
    return std::min(1.0, double(pa_cvolume_avg(&volume)) / double(PA_VOLUME_NORM));
}

// The channels scaled together so that their average becomes `scalar`: the
// balance between them stays.
pa_cvolume scaledVolume(pa_cvolume volume, double scalar)
{
    // Example: channels at 0.4 and 0.6 of PA_VOLUME_NORM average 0.5. A scalar of 0.8 makes them
    // 0.64 and 0.96 of PA_VOLUME_NORM.
    const auto wanted = quint64(std::llround(scalar * PA_VOLUME_NORM));
    const quint64 average = pa_cvolume_avg(&volume);
    for (unsigned channel = 0; channel < volume.channels; ++channel) {
        // With an average of 0 there is no ratio to keep, so every channel is set to the wanted
        // value.
        const quint64 value = average == 0 ? wanted : quint64(volume.values[channel]) * wanted / average;
        volume.values[channel] = pa_volume_t(std::min<quint64>(value, PA_VOLUME_MAX));
    }
    return volume;
}

} // namespace

// Everything below `loop` belongs to the loop's thread and is touched from
// the main thread only under the loop's lock.
struct PulseAudioSystem::Connection {
    using Request = std::function<pa_operation *(pa_context_success_cb_t, void *)>;

    explicit Connection(Options o) : options(std::move(o)), retryMs(options.firstRetryMs) {}
    ~Connection();

    bool ensureStarted();
    void connect();
    void disconnect();
    void scheduleRetry();
    Sink *sink(quint32 index);
    bool change(const Request &request, const std::function<void()> &applied);

    static void stateChanged(pa_context *context, void *userdata);
    static void eventArrived(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *userdata);
    static void serverInfoArrived(pa_context *context, const pa_server_info *info, void *userdata);
    static void sinkInfoArrived(pa_context *context, const pa_sink_info *info, int last, void *userdata);
    static void retryDue(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *userdata);

    const Options options;
    // Set even when the start fails, so every later call returns false at once instead of trying
    // again.
    bool startTried = false;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_time_event *retry = nullptr;
    int retryMs;
    bool ready = false;
    // The std::map keeps outputs in ascending index order.
    std::map<quint32, Sink> sinks;   // by index: the server's order
    QByteArray defaultSink;
};

// The retry timer is freed and the context dropped under the loop lock, so no callback runs
// meanwhile. The loop is stopped outside the lock, as pa_threaded_mainloop_stop requires, before
// it is freed.
PulseAudioSystem::Connection::~Connection()
{
    if (!loop)
        return;
    {
        const LoopLock lock(loop);
        if (retry)
            pa_threaded_mainloop_get_api(loop)->time_free(retry);
        retry = nullptr;
        disconnect();
    }
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

bool PulseAudioSystem::Connection::ensureStarted()
{
    if (startTried)
        return loop != nullptr;
    startTried = true;
    loop = startThreadedLoop("tavlora-audio");
    if (!loop)
        return false;
    // The loop thread is already running, so connect() needs the lock.
    const LoopLock lock(loop);
    connect();
    return true;
}

// Both callbacks are removed first, so the disconnect's own TERMINATED state does not reach
// stateChanged and schedule a retry.
void PulseAudioSystem::Connection::disconnect()
{
    ready = false;
    sinks.clear();
    defaultSink.clear();
    if (!context)
        return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

void PulseAudioSystem::Connection::connect()
{
    // Each attempt replaces any previous context and starts from an empty cache.
    disconnect();
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Tavlora");
    if (!context) {
        scheduleRetry();
        return;
    }
    pa_context_set_state_callback(context, &Connection::stateChanged, this);
    pa_context_set_subscribe_callback(context, &Connection::eventArrived, this);
    const char *server = options.server.isEmpty() ? nullptr : options.server.constData();
    // No autospawn: a missing server is waited for, not started by us.
    if (pa_context_connect(context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        scheduleRetry();
}

void PulseAudioSystem::Connection::scheduleRetry()
{
    // One pending timer is enough, and returning here also keeps retryMs from doubling twice for
    // one failure.
    if (retry)
        return;
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(retryMs) * PA_USEC_PER_MSEC);
    retry = pa_threaded_mainloop_get_api(loop)->time_new(pa_threaded_mainloop_get_api(loop), &when,
                                                          &Connection::retryDue, this);
    // Example: with firstRetryMs at 100 the delays run 100, 200, 400 ms and so on, up to
    // longestRetryMs. A READY state resets them.
    retryMs = std::min(retryMs * 2, options.longestRetryMs);
}

void PulseAudioSystem::Connection::retryDue(pa_mainloop_api *api, pa_time_event *event, const struct timeval *,
                                           void *userdata)
{
    auto *self = static_cast<Connection *>(userdata);
    api->time_free(event);
    // The pointer is cleared before connect(), so a failure inside it can arm a new timer.
    self->retry = nullptr;
    self->connect();
}

void PulseAudioSystem::Connection::stateChanged(pa_context *context, void *userdata)
{
    auto *self = static_cast<Connection *>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // The backoff is reset, sink and server events are subscribed, and the cache is rebuilt
        // from fresh answers.
        self->ready = true;
        self->retryMs = self->options.firstRetryMs;
        self->sinks.clear();
        // release() only drops this side's reference. The operations keep running and their
        // answers still reach the callbacks.
        release(pa_context_subscribe(
            context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
            nullptr));
        release(pa_context_get_server_info(context, &Connection::serverInfoArrived, self));
        release(pa_context_get_sink_info_list(context, &Connection::sinkInfoArrived, self));
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // The old context is released by the next attempt, outside its own callback.
        self->ready = false;
        self->sinks.clear();
        self->defaultSink.clear();
        self->scheduleRetry();
        break;
    default:
        break;
    }
}

void PulseAudioSystem::Connection::eventArrived(pa_context *context, pa_subscription_event_type_t type,
                                               uint32_t index, void *userdata)
{
    auto *self = static_cast<Connection *>(userdata);
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
        // A removal erases the entry. A new or changed sink is queried again by index, and the
        // answer replaces its entry.
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE)
            self->sinks.erase(index);
        else
            release(pa_context_get_sink_info_by_index(context, index, &Connection::sinkInfoArrived, self));
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        release(pa_context_get_server_info(context, &Connection::serverInfoArrived, self));
    }
}

void PulseAudioSystem::Connection::serverInfoArrived(pa_context *, const pa_server_info *info, void *userdata)
{
    if (!info)
        return;
    // Compared against Sink::name in state() to find the default output.
    static_cast<Connection *>(userdata)->defaultSink = QByteArray(info->default_sink_name);
}

void PulseAudioSystem::Connection::sinkInfoArrived(pa_context *, const pa_sink_info *info, int last, void *userdata)
{
    // `last` is set on the list's end and on an error (a sink that went away).
    if (last != 0 || !info)
        return;
    // Inserts or overwrites the entry for the sink's index.
    static_cast<Connection *>(userdata)->sinks[info->index] =
        Sink{QByteArray(info->name), QString::fromUtf8(info->description), info->volume, info->mute != 0};
}

Sink *PulseAudioSystem::Connection::sink(quint32 index)
{
    const auto it = sinks.find(index);
    // The pointer stays valid only under the loop lock, until the cache next changes.
    return it == sinks.end() ? nullptr : &it->second;
}

// Sends one change and waits, without the loop's lock, until the server has
// answered or the time is up. `applied` writes the change into the cache at
// once, so the next read shows it before the server's own event arrives.
bool PulseAudioSystem::Connection::change(const Request &request, const std::function<void()> &applied)
{
    if (!ensureStarted())
        return false;
    Answer answer;
    pa_operation *operation = nullptr;
    {
        const LoopLock lock(loop);
        // Nothing is sent while the context is not READY.
        if (!ready)
            return false;
        // The request runs under the lock, so it reads the cache and the context in one consistent
        // state. The loop cannot finish the operation before its state callback is in place.
        operation = request(&answerArrived, &answer);
        if (!operation)
            return false;
        pa_operation_set_state_callback(operation, &operationEnded, &answer);
    }
    {
        // The wait happens without the loop lock, so the loop thread can run the callbacks. It
        // lasts at most answerTimeoutMs.
        std::unique_lock lock(answer.mutex);
        answer.finished.wait_for(lock, std::chrono::milliseconds(options.answerTimeoutMs),
                                 [&] { return answer.done; });
    }
    const LoopLock lock(loop);
    finishOperation(operation);   // `answer` goes when this returns
    bool success = false;
    {
        const std::lock_guard answerLock(answer.mutex);
        success = answer.success;
    }
    // The change is applied only if the connection is still ready, since a disconnect meanwhile
    // cleared the cache and a reconnect refills it from the server.
    if (success && ready)
        applied();
    return success;
}

PulseAudioSystem::PulseAudioSystem()
    : PulseAudioSystem(Options())
{
}

PulseAudioSystem::PulseAudioSystem(Options options)
    : d(std::make_unique<Connection>(std::move(options)))
{
}

PulseAudioSystem::~PulseAudioSystem() = default;

bool PulseAudioSystem::connected()
{
    // Starts the loop on first use. READY arrives asynchronously, so a call made just after the
    // start can return false.
    if (!d->ensureStarted())
        return false;
    const LoopLock lock(d->loop);
    return d->ready;
}

AudioSystemState PulseAudioSystem::state()
{
    AudioSystemState state;
    if (!d->ensureStarted())
        return state;
    const LoopLock lock(d->loop);
    if (!d->ready)
        return state;
    // If no sink's name equals the default sink's name, defaultOutput, volume and muted keep their
    // default values.
    for (const auto &[index, sink] : d->sinks) {
        state.outputs.append({index, sink.description});
        if (!sink.name.isEmpty() && sink.name == d->defaultSink) {
            state.defaultOutput = index;
            state.volume = volumeScalar(sink.volume);
            state.muted = sink.muted;
        }
    }
    return state;
}

bool PulseAudioSystem::setVolume(quint32 output, double volume)
{
    // The negated form also rejects NaN.
    if (!(volume >= 0 && volume <= 1))
        return false;
    // Filled by the request under the lock and read by `applied`. Both run within change(), so
    // capturing by reference is enough.
    pa_cvolume wanted{};
    return d->change(
        [&](pa_context_success_cb_t answered, void *answer) -> pa_operation * {
            const Sink *sink = d->sink(output);
            // An unknown sink or an invalid cached volume gives no operation, and change() returns
            // false.
            if (!sink || !pa_cvolume_valid(&sink->volume))
                return nullptr;
            wanted = scaledVolume(sink->volume, volume);
            return pa_context_set_sink_volume_by_index(d->context, output, &wanted, answered, answer);
        },
        [&] {
            if (Sink *sink = d->sink(output))
                sink->volume = wanted;
        });
}

bool PulseAudioSystem::setMuted(quint32 output, bool muted)
{
    return d->change(
        [&](pa_context_success_cb_t answered, void *answer) -> pa_operation * {
            // An unknown output gives no operation, and change() returns false.
            if (!d->sink(output))
                return nullptr;
            return pa_context_set_sink_mute_by_index(d->context, output, muted ? 1 : 0, answered, answer);
        },
        [&] {
            if (Sink *sink = d->sink(output))
                sink->muted = muted;
        });
}

bool PulseAudioSystem::setDefaultOutput(quint32 output)
{
    // Copied from the cache inside the request, so `applied` writes the same name even if the sink
    // entry changes before it runs.
    QByteArray name;
    return d->change(
        [&](pa_context_success_cb_t answered, void *answer) -> pa_operation * {
            const Sink *sink = d->sink(output);
            if (!sink)
                return nullptr;
            name = sink->name;
            return pa_context_set_default_sink(d->context, name.constData(), answered, answer);
        },
        [&] { d->defaultSink = name; });
}

} // namespace tavlora
