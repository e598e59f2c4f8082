/*
 * Plays a chime that it synthesizes itself. chimeWav generates 16-bit mono samples and wraps them
 * in a WAV header. The constructor writes that file once into the temporary folder and points a
 * QSoundEffect at it, and playCompletion plays it. If the folder or the write fails, m_effect
 * stays null and the player is silent.
 */
#include "platform/ui/ChimeSoundPlayer.h"

#include "platform/PrivateFiles.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace tavlora {

namespace {

void appendLE16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void appendLE32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

QByteArray ChimeSoundPlayer::chimeWav()
{
    constexpr int rate = 44100;
    constexpr double seconds = 0.7;
    // 44100 × 0.7 gives 30870 frames, which is 61740 bytes of samples.
    constexpr int frames = int(rate * seconds);
    QByteArray pcm;
    pcm.reserve(frames * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // A struck glass: a high fundamental, a quieter overtone, a fast
        // attack and an exponential decay.
        const double envelope = std::min(1.0, t / 0.004) * std::exp(-t * 6.0);
        const double tone = 0.7 * std::sin(2 * std::numbers::pi * 1318.5 * t)
                            + 0.3 * std::sin(2 * std::numbers::pi * 2637.0 * t);
        // The two partials add up to at most 1.0, and the 0.5 factor keeps peaks near ±16383, well
        // inside 16 bits.
        appendLE16(pcm, quint16(qint16(std::lround(tone * envelope * 0.5 * 32767))));
    }
    QByteArray wav("RIFF");
    // The RIFF size counts everything after this field: 36 header bytes plus the samples, 61776
    // here.
    appendLE32(wav, quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    appendLE32(wav, 16);
    appendLE16(wav, 1);          // PCM
    appendLE16(wav, 1);          // mono
    appendLE32(wav, rate);
    appendLE32(wav, rate * 2);   // bytes per second
    appendLE16(wav, 2);          // block align
    appendLE16(wav, 16);         // bits per sample
    wav.append("data");
    appendLE32(wav, quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

ChimeSoundPlayer::ChimeSoundPlayer(QObject *parent)
    : QObject(parent)
{
    if (!m_folder.isValid())
        return;
    const QString path = m_folder.filePath(QStringLiteral("chime.wav"));
    if (!writePrivateFile(path, chimeWav()))
        return;
    m_effect = new QSoundEffect(this);
    m_effect->setSource(QUrl::fromLocalFile(path));
}

ChimeSoundPlayer::~ChimeSoundPlayer() = default;

void ChimeSoundPlayer::playCompletion()
{
    // Checked at each play, so the outputs present at that moment decide.
    if (!m_effect || QMediaDevices::audioOutputs().isEmpty())
        return;
    m_effect->play();
}

} // namespace tavlora
