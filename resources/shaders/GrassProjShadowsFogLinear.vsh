; Grass in the wind under linear fog (and without fog), with a projected shadow over the ground's light map.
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
; The ground's light map (stages 0 and 2) laid over the net from above; the grass texture on stage 3.
add r8.xy, r5, -c21
mul r8.xy, r8, c20
add r8.x, c0.z, -r8.x
mov r8.zw, r4
mov oT0, r8
mov oT2, r8
mov oT3.xyz, v1
; The shadow texture projected through the shadow matrix.
dp4 r6.x, r5, c23
dp4 r6.y, r5, c24
dp4 r6.z, r5, c25
dp4 r6.w, r5, c26
dp4 r7.x, r6, c27
dp4 r7.y, r6, c28
dp4 r7.z, r6, c29
dp4 r7.w, r6, c30
rcp r7.w, r7.w
mul oT1.xy, r7, r7.w
; Distance from the camera, of the blade where it stands.
dp4 r9.x, v0, c23
dp4 r9.y, v0, c24
dp4 r9.z, v0, c25
dp3 r9.w, r9, r9
rsq r9.w, r9.w
rcp r9.w, r9.w
; Fog (end - distance) / (end - start).
add r10.x, c22.y, -r9.w
mul r10.x, r10.x, c22.z
mov oFog, r10.x
