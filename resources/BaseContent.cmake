# Fonts, language texts, tuning values file, loading picture.
