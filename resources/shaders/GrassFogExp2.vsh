; Grass in the wind under squared-exponential fog, fading out before the draw distance.
; In: v0 position relative to the surface object, v1 (u, v, size of the copy).
vs_1_1
dcl_position v0
dcl_texcoord0 v1

; Phase of the four waves: ground position along each wave's direction, plus each wave's phase of the time (the
; fraction of its speed x time, taken on the CPU where weeks of time keep their fine steps).
mov r1, c1
mad r1, c14, v0.x, r1
mad r1, c15, v0.y, r1
; Only the fraction of each phase counts; expp hands it out one component at a time.
expp r2.y, r1.x
mov r0.x, r2.y
expp r2.y, r1.y
mov r0.y, r2.y
expp r2.y, r1.z
mov r0.z, r2.y
expp r2.y, r1.w
mov r0.w, r2.y
; Angle, roughly -pi to 1.14 pi.
mul r0, r0, c10.x
add r0, r0, -c0.y
mul r0, r0, c17.w
; Sine of the four angles as a short series.
mul r1, r0, r0
mul r2, r1, r0
mad r3, r2, c8.x, r0
mul r2, r2, r1
mad r3, r2, c8.y, r3
mul r2, r2, r1
mad r3, r2, c8.z, r3
mul r2, r2, r1
mad r3, r2, c8.w, r3
; Each axis moves by the sum of the waves times its distortion.
dp4 r4.x, r3, c11
dp4 r4.y, r3, c12
dp4 r4.zw, r3, c13
; The root of a blade (v = 1) stays put, its tip moves most; bigger copies move further.
add r5.x, c0.z, -v1.y
mul r5.x, r5.x, r5.x
mul r4, r4, r5.x
mul r4.xyz, r4, v1.z
add r5.xyz, v0, r4
mov r5.w, c0.z
dp4 oPos.x, r5, c4
dp4 oPos.y, r5, c5
dp4 oPos.z, r5, c6
dp4 oPos.w, r5, c7
; The waves brighten and darken the grass a little.
dp4 r6.x, r3, c18
mad r7.xz, c19.x, -r6.x, c19.y
mad r7.y, c19.z, -r6.x, c19.y
mul oD0.xyz, r7, c38
; Grass texture as it is; the ground's light map laid over the net from above.
mov oT0.xyz, v1
add r8.xy, r5, -c21
mul r8.xy, r8, c20
add r8.x, c0.z, -r8.x
mov r8.zw, r4
mov oT1, r8
; Distance from the camera, of the blade where it stands.
dp4 r9.x, v0, c23
dp4 r9.y, v0, c24
dp4 r9.z, v0, c25
dp3 r9.w, r9, r9
rsq r9.w, r9.w
rcp r9.w, r9.w
; Fog 1 / 2^((distance x density)^2).
mul r10.x, r9.w, c22.w
mul r10.x, r10.x, r10.x
exp r10.x, -r10.x
mov oFog, r10.x
; Fade over the last stretch before the maximum draw distance.
add r11.x, r9.w, -c37.x
mul r11.x, r11.x, c37.y
max r11.x, r11.x, c0.x
min r11.x, r11.x, c0.z
add oD0.w, c0.z, -r11.x
