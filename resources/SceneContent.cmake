# Scene packages, environment and bump maps, grass height maps, music.
