#pragma once

#include "core/wardrobe_manifest.h"
#include "platform/task.h"
#include "store/bounded_https.h"
#include "store/image.h"
#include "store/service_configuration.h"

#include <QString>

#include <memory>
#include <optional>

namespace pebbo {

class SpriteArt;

// Signed outfit updates for the first pet from the configured service. A check fetches the signed
// wardrobe document, verifies it, downloads and verifies every sheet it names, decodes them, keeps
// the document and the sheets in the data folder and installs the frames. All or nothing: a failed
// check leaves memory, "wardrobe.json" and the installed frames as they were (sheet files it already
// wrote stay, and are reused after verification by the next check).
class WardrobeService {
public:
    static constexpr qint64 maximumDocumentBytes = 65536;
    static constexpr qint64 maximumTotalSheetBytes = 83886080;
    static constexpr int schema = 2;

    // `root` is the data folder; without a configuration there are no checks. The transfer defaults
    // to BoundedHTTPS::request; frames go to `art`, or to SpriteArt::shared() when none is given.
    // Nothing is read or created here.
    WardrobeService(const QString &root, std::optional<ServiceConfiguration> config,
                    BoundedHTTPS::Transfer transfer = {}, SpriteArt *art = nullptr);

    // Restores the cached wardrobe and installs its frames; nothing at the first failure (outfits
    // installed before it stay installed). Reads only the data folder.
    std::optional<WardrobeManifest> readCache();

    // The new wardrobe when one was applied; nothing without a configuration, while another check runs,
    // or when the service's version is the one applied already. Throws TransferError (invalid: document
    // over the limit, unusable key, a sheet on another host or port, an unknown layout; rejected: a
    // schema other than 2 or an older version; tooLarge: sheets over 80 MiB in all), and passes on the
    // errors of the transfer, the verifier, the decoders and the file system.
    Task<std::optional<WardrobeManifest>> check();

    bool isChecking() const { return m_state->checking; }
    bool configured() const { return m_config.has_value(); }
    // The version of the last applied or cached wardrobe; 0 before any.
    qint64 version() const { return m_state->version; }

    QString cachePath() const { return m_cache; }
    QString assetsPath() const { return m_assets; }

private:
    // What a running check shares with the service; the check keeps it alive on its own.
    struct State {
        bool checking = false;
        qint64 version = 0;
    };

    struct Context;
    static Task<std::optional<WardrobeManifest>> run(std::shared_ptr<const Context> context);
    static Task<Frames> prepareSheet(std::shared_ptr<const Context> context, SpriteAsset sheet);

    std::optional<ServiceConfiguration> m_config;
    QString m_cache;
    QString m_assets;
    BoundedHTTPS::Transfer m_transfer;
    SpriteArt *m_art = nullptr;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace pebbo
