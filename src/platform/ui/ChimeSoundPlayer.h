#pragma once

#include "platform/SoundPlayer.h"

#include <QByteArray>
#include <QObject>
#include <QTemporaryDir>

class QSoundEffect;

namespace tavlora {

// The completion chime through QtMultimedia: a short bell tone generated
// once into a private temporary WAV file. Silent when the machine has no
// audio output.
class ChimeSoundPlayer final : public QObject, public SoundPlayer {
public:
    explicit ChimeSoundPlayer(QObject *parent = nullptr);
    ~ChimeSoundPlayer() override;

    void playCompletion() override;

    // The chime as a 16-bit mono PCM WAV file.
    static QByteArray chimeWav();

private:
    QTemporaryDir m_folder;
    QSoundEffect *m_effect = nullptr;
};

} // namespace tavlora
